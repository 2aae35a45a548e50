#pragma once

#include <QString>

namespace telvanto {

// The Windows Internet error numbers the transfer engine reports, with their
// constant names, and the libcurl results they stand for.
QString ErrorName(int code);
// The WinINet number that means what a libcurl result means.
int WinInetCodeForCurl(int curlCode);

}  // namespace telvanto
