// The Sarnel loop-back terminal.
#include "app/Program.h"

int main(int argc, char** argv) {
    return sarnel::RunProgram(argc, argv);
}
