/*
 * Hands the command line unchanged to RunVarniskGui, whose result becomes the exit code.
 */
#include "ui/qt/VarniskApp.h"

int main(int argc, char** argv) {
    return RunVarniskGui(argc, argv);
}
