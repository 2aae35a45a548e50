#pragma once

class QHeaderView;
class QString;
class QWidget;

namespace telvanto {

// The width a header section needs to show `caption` whole at the header's
// font, with the style's margins and room for the sort arrow; never less
// than `wanted`.
int HeaderFitWidth(const QHeaderView* header, const QString& caption, int wanted);

// Moves a top-level window so that all of it, frame included, lies on the
// available area of the screen that holds it (or the primary screen);
// centred there when `centre`. A window larger than the area is shrunk to it.
void KeepOnScreen(QWidget* window, bool centre);

}  // namespace telvanto
