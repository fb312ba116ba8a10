/*
 * Hands control to `drovanta_projects::main`; once that returns, the process exits with status 0.
 */
#include "lib/entry.h"

int main() { drovanta_projects::main(); }
