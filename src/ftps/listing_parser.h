#pragma once

#include <cstdint>
#include <string>

namespace telvanto {

// One entry of a directory listing.
struct ListingEntry {
    std::string line;
    std::string name;
    bool directory = false;
    std::int64_t size = 0;
    std::string time;
};

// A name listing ("NLST") line: the name is the whole line.
ListingEntry ParseNameListingLine(const std::string& line);
// A long listing ("LIST") line in Unix or DOS form. False for the "total" line.
bool ParseLongListingLine(const std::string& line, ListingEntry& entry);

}  // namespace telvanto
