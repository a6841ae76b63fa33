#include "app/shell.h"

int main() {
  return tarnwick::run_window();
}
