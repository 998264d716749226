// The velquor executable.
#include "processstartup.h"

int main(int argc, char** argv)
{
    return startup::runProcess(argc, argv);
}
