/*
 * Entry point: hands all control to shell::run, then returns zero.
 */
#include "shell/run.h"

int main() { vordan::shell::run(); }
