// Objects whose destructors write their names, in order, for the container tests.
#pragma once

#include <string>

// The names of the objects deleted so far, in order.
inline std::string& DeletedNames()
{
    static std::string names;
    return names;
}

struct Counted
{
    explicit Counted(char name) : name(name) {}
    virtual ~Counted() { DeletedNames() += name; }
    char name;
};

// An interface that is a virtual base of the objects below.
struct Shape
{
    virtual ~Shape() = default;
    int side = 0;
};
