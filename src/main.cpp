#include "shell/run.h"

int main() { vordan::shell::program_entry(); }
