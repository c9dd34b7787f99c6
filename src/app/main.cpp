#include "ui/main/program_start.h"

int main(int argc, char** argv) { return zelv::RunProgram(argc, argv); }
