/*
 * Hands the command line to tabdictMain and returns its exit status.
 */
#include "tabdict/tabdict.h"

int main(int argc, char** argv) { return tabdict::tabdictMain(argc, argv); }
