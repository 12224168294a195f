#pragma once
// Pictures of the ribbon buttons whose captions are a single blank ("Skin" and "Reordena"): without
// one such a button would be an empty box. Drawn here, so that they look alike in every style.
#include <QIcon>

namespace app::shell {

// A painter's palette with dabs of colour: the program's appearance.
QIcon SkinPicture();
// Lines in order of length beside a circling arrow: the tables put in order again.
QIcon ReordenaPicture();

}  // namespace app::shell
