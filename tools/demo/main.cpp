// The demo session on its own, without the rdr tool around it.
#include "demo.h"

int main() {
  return rdrtool::RunDemo();
}
