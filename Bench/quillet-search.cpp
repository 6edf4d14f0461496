// Reads requests, one per line, and prints each with its ranked tasks: "request<TAB>raw-id:score ...".

#include "Discovery/CatalogSearch.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << line << '\t';
        bool first = true;
        char score[64];
        for (const auto& match : Quillet::CatalogSearch::ranked(line)) {
            std::snprintf(score, sizeof score, "%.2f", match.score);
            std::cout << (first ? "" : " ") << Quillet::rawValue(match.definition->id) << ':' << score;
            first = false;
        }
        std::cout << '\n';
    }
    return 0;
}
