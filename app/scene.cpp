// The program's main routine.
#include "app/scene.h"

#include "runtime/runtime.h"

namespace kx::app {

void MainRoutine(int argc, char** argv) {
  rt::RunStartupList();
  rt::RuntimeInit(argc, argv, 0);
  rt::RuntimeEnd(0);
}

}  // namespace kx::app
