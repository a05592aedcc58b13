/*
 * Registers a single empty test, which passes without touching a document.
 */
#include <gtest/gtest.h>
TEST(BedDocumentData, Placeholder) {}
