#include "Windows/AppMain.h"

int main(int argc, char** argv)
{
    return Remuxel::RemuxelMain(argc, argv);
}
