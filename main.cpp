// Entry point (being built): settings, version notice, main window, event loop.
int main() { return 0; }
