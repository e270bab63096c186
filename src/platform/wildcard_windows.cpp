// The MinGW-w64 runtime expands wildcard patterns in the command line (such as *.bfs) into
// the names of the matching files before main() runs, as the program has always done.
extern "C" {
extern int _dowildcard;
int _dowildcard = -1;
}
