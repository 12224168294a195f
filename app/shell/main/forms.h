#pragma once
// Registers the form classes the program has, so that their actions open them.
namespace app::shell {

void InstallForms();

}  // namespace app::shell
