// cvclientcfg: the library's functions at the shell, for operators and
// installer scripts.
#include "driver/Application.h"

int main(int argc, char** argv) { return cvclientcfg::tool::runApplication(argc, argv); }
