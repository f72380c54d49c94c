#include "platform/bundle/Bundle.h"

#include <iostream>

int main() {
    std::cout << "Vorlane " << bundle::shortVersion().value_or("") << "\n"
              << "The window and the git server are not built yet; run the tests to exercise what is.\n";
    return 0;
}
