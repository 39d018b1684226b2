/*
 * Checks class names and assignment between persistent objects. Assign leaves the copying to the
 * source's AssignTo, which handles the destinations it knows and passes others to the base class,
 * where the attempt ends in an EConvertError.
 */
#include "platform/rtl/Object.h"

#include "platform/rtl/Exception.h"

#include <gtest/gtest.h>

namespace sarnel {
namespace {

class TPoint : public TPersistent {
public:
    int X = 0;
    void AssignTo(TPersistent& Dest) const override {
        // The cast also accepts classes derived from TPoint. Any other destination goes to the
        // base class, which reports the failure.
        if (auto* P = dynamic_cast<TPoint*>(&Dest))
            P->X = X;
        else
            TPersistent::AssignTo(Dest);
    }
};
class TPoint3 : public TPoint {};
class TColour : public TPersistent {};

// Turns the outcome into a text, so that a missing exception shows up as a failed comparison.
std::string assignMessage(TPersistent& Dest, const TPersistent* Source) {
    try {
        Dest.Assign(Source);
    } catch (const EConvertError& E) {
        return E.Message();
    }
    return "no error";
}

TEST(ObjectTest, ClassNameIsTheUnqualifiedDynamicName) {
    const TPoint3 P;
    const TPersistent& AsBase = P;
    // Asked through a base reference, the name must still be that of the actual class, without its
    // namespaces.
    EXPECT_EQ(AsBase.ClassName(), "TPoint3");
    EXPECT_EQ(TColour().ClassName(), "TColour");
}

TEST(ObjectTest, AssignCopiesThroughTheSourcesAssignTo) {
    TPoint Source;
    Source.X = 7;
    TPoint3 Dest; // a derived destination is accepted
    Dest.Assign(&Source);
    EXPECT_EQ(Dest.X, 7);
}

TEST(ObjectTest, AssignFromAnUnknownSourceOrNilFails) {
    TPoint Point;
    TColour Colour;
    EXPECT_EQ(assignMessage(Colour, &Point), "Cannot assign a TPoint to a TColour");
    EXPECT_EQ(assignMessage(Point, &Colour), "Cannot assign a TColour to a TPoint");
    // Without a source there is no class to name, so the message says nil instead.
    EXPECT_EQ(assignMessage(Point, nullptr), "Cannot assign a nil to a TPoint");
}

TEST(ObjectTest, FailedAssignChangesNothing) {
    TPoint Point;
    Point.X = 3;
    TColour Colour;
    EXPECT_THROW(Point.Assign(&Colour), EConvertError);
    EXPECT_EQ(Point.X, 3);
}

} // namespace
} // namespace sarnel
