// Linked with one image core layer whole and the layers below it: the program only has to link.
int main() { return 0; }
