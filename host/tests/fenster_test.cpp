#include <gtest/gtest.h>

#include "fenster.h"

using fenster::page_for;

TEST(Fenster, EncodeKeepsUnreservedAndWritesEveryOtherByteInUpperHex) {
    EXPECT_EQ(fenster::encode("p-1.a_b~Z9"), "p-1.a_b~Z9");
    EXPECT_EQ(fenster::encode("a b/c?d#e%"), "a%20b%2Fc%3Fd%23e%25");
    // UTF-8 is encoded byte by byte.
    EXPECT_EQ(fenster::encode("ä"), "%C3%A4");
}

TEST(Fenster, PageAddressesOfProjectsAndScopes) {
    struct Case {
        fenster::Ort ort;
        std::string route;
        std::string page;
    };
    const Case cases[] = {
        // Default routes.
        {fenster::Project{"p-1"}, "", "index.html?fenster=p-1#/project/p-1/files"},
        {fenster::Scope{"company"}, "", "index.html?bereich=company#/company/"},
        // A route that starts with "#/" is used as it is.
        {fenster::Project{"p-1"}, "#/project/p-1/mail/m 1", "index.html?fenster=p-1#/project/p-1/mail/m 1"},
        {fenster::Scope{"personal"}, "#/personal/tasks", "index.html?bereich=personal#/personal/tasks"},
        {fenster::Scope{"personal"}, "#/", "index.html?bereich=personal#/"},
        // Too short or without the start: the default route.
        {fenster::Project{"p-1"}, "#", "index.html?fenster=p-1#/project/p-1/files"},
        {fenster::Project{"p-1"}, "/project/p-1/mail", "index.html?fenster=p-1#/project/p-1/files"},
        {fenster::Scope{"company"}, "x#/", "index.html?bereich=company#/company/"},
        // The project id is encoded in the query and the route; the scope is written as it is.
        {fenster::Project{"p 1/2"}, "", "index.html?fenster=p%201%2F2#/project/p%201%2F2/files"},
        {fenster::Scope{"a b"}, "", "index.html?bereich=a b#/a b/"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_for(c.ort, c.route), c.page) << c.route;
}
