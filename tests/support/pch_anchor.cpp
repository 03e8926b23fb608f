// The one source of the programs that only build the test programs' shared precompiled headers.
int main() { return 0; }
