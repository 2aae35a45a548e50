#pragma once

#include <QStyle>

namespace telvanto {

class TfrmMainForm;

// One command of the window: one QAction, shown by the main menu, a pop-up
// menu and the toolbar alike, so that enabling it is done once. The names of
// its pop-up item and toolbar button are aliases of the same action; where
// the pop-up shows another caption, the action takes that caption while the
// pop-up is open.
struct CommandEntry {
    const char* name;  // the main menu item, or the pop-up item of a pop-up-only command
    const char* caption;
    void (TfrmMainForm::*handler)();
    bool available;  // false: shown greyed out, its work not offered yet
    const char* shortcut = nullptr;
    const char* popupName = nullptr;  // alias in a pop-up menu
    const char* popupCaption = nullptr;
    const char* buttonName = nullptr;  // alias on the toolbar
    const char* buttonHint = nullptr;
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
};

// Every command, in no particular order.
const CommandEntry* Commands(int* count);

// The toolbar's buttons in order; nullptr marks a separator.
const char* const* ToolbarLayout(int* count);

}  // namespace telvanto
