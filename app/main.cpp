// The Vermana program.
#include "app/shell/main/main_window.h"

int main(int argc, char** argv) { return app::shell::RunProgram(argc, argv); }
