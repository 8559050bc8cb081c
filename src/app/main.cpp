/*
 * Entry point that passes the arguments to runTelvar and returns its result.
 */
#include "app/session.h"

int main(int argc, char *argv[])
{
    return runTelvar(argc, argv);
}
