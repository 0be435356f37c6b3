#include <cstdio>
int main() { std::puts(FENIRA_APP_VERSION); }
