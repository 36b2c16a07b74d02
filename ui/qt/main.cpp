#include "ui/qt/VarniskApp.h"

int main(int argc, char** argv) {
    CVarniskApp app(argc, argv);
    return app.Run();
}
