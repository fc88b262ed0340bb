// Program entry of tabcatlg.
#include "platform/platform.h"
#include "tool/tool.h"

int main(int argc, char** argv) { return plat::exitStatus(tabcat::toolMain(argc, argv)); }
