#include "app/shell/main/forms.h"

#include "app/registers/clients/client_forms.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/style/style_window.h"

namespace app::shell {

void InstallForms() {
    using namespace app::registers;
    RegisterFormClass("TForm100", {[] { return new TForm100; }, {}});
    RegisterFormClass("TForm102", {[] { return new TForm102; }, {}});
    RegisterFormClass("TForm104", {[] { return new TForm104; }, {}});
    RegisterFormClass("TForm080", {{}, [](QWidget* parent) { return new TForm080(*TDM::Instance(), parent); }});
    RegisterFormClass("TForm090", {{}, [](QWidget* parent) { return new TForm090(*TDM::Instance(), parent); }});
}

}  // namespace app::shell
