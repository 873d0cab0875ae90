// confmerge [OPTION]... [FOLDER]: run in the folder that holds CONFIG.BAK
// and CONFIG.TXT (and AUTOEXEC.BAK and AUTOEXEC.TXT); without arguments it
// runs in the current folder and asks nothing when all goes well.
#include "app/cli.h"

int main(int argc, char** argv) { return confmerge::run_command_line(argc, argv); }
