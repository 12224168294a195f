#include "app/shell/main/forms.h"

#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/style/style_window.h"

namespace app::shell {

void InstallForms() {
    RegisterFormClass("TForm080", {{}, [](QWidget* parent) { return new TForm080(*TDM::Instance(), parent); }});
    RegisterFormClass("TForm090", {{}, [](QWidget* parent) { return new TForm090(*TDM::Instance(), parent); }});
}

}  // namespace app::shell
