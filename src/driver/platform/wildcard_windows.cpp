// The MinGW-w64 runtime would expand wildcard patterns in every argument (such as
// data\cars\* given to -i) into the names of matching files before main() runs, and so
// change what was typed once such files exist. It is told not to: the program expands the
// archive operand itself (platform::archivesNamed).
extern "C" {
extern int _dowildcard;
int _dowildcard = 0;
}
