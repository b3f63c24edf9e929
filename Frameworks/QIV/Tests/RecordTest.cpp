/*
 * Checks resource records on their own, without the image table, and the ownership rules behind
 * the manager's single instance. Records are built directly and read back through their getters,
 * while a counting type shows when GAutoPtr deletes an object.
 */
#include "QIV/FourCharCode.h"
#include "QIV/GAutoPtr.h"
#include "QIV/GResFormatFontBitmap.h"
#include "QIV/GResFormatFontTYPE_1.h"
#include "QIV/GResFormatImageCOL.h"
#include "QIV/GResFormatImageMultiPNG.h"
#include "QIV/GResFormatImagePNG.h"
#include "QIV/GResManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ResourceRecord, DefaultRecordIsEmpty)
{
    QIV::GResFormat record;
    EXPECT_EQ(record.GetType(), 0u);
    EXPECT_EQ(record.GetSubType(), 0u);
    EXPECT_EQ(record.GetID(), 0);
    EXPECT_STREQ(record.GetName(), "");
    EXPECT_EQ(record.GetCRC(), 0u);
    EXPECT_EQ(record.GetSize(), 0u);
    EXPECT_EQ(record.GetData(), nullptr);
}

TEST(ResourceRecord, FullConstructorKeepsItsOwnCopyOfTheName)
{
    const uint8_t bytes[3] = { 1, 2, 3 };
    char name[] = "fx_test_image";
    auto record = std::unique_ptr<QIV::GResFormat>(
        new QIV::GResFormat(QIV::FourCharCode("imag"), QIV::FourCharCode("png "), 7, name, 0xCAFEF00Du, 3, bytes));
    // Changing the caller's buffer after construction shows whether the record kept a pointer or a
    // copy.
    name[0] = 'X';
    EXPECT_STREQ(record->GetName(), "fx_test_image");
    // The first character goes into the highest byte: 'i', 'm', 'a', 'g' are 0x69, 0x6D, 0x61,
    // 0x67.
    EXPECT_EQ(record->GetType(), 0x696D6167u);
    EXPECT_EQ(record->GetSubType(), 0x706E6720u);
    EXPECT_EQ(record->GetID(), 7);
    EXPECT_EQ(record->GetCRC(), 0xCAFEF00Du);
    EXPECT_EQ(record->GetSize(), 3u);
    // A pointer comparison: unlike the name, the data is not copied, so it must outlive the
    // record.
    EXPECT_EQ(record->GetData(), bytes);
}

TEST(ResourceRecord, SubclassesFixTypeAndSubtype)
{
    const uint8_t bytes[1] = { 0 };
    // Holding base pointers sends the getters and the deletion through virtual calls, the way
    // users of GResFormat see the subclasses.
    struct Case {
        std::unique_ptr<QIV::GResFormat> record;
        uint32_t type;
        uint32_t subtype;
    };
    Case cases[] = {
        { std::unique_ptr<QIV::GResFormat>(new QIV::GResFormatImagePNG("a", 1, 1, bytes)), QIV::FourCharCode("imag"),
            QIV::FourCharCode("png ") },
        { std::unique_ptr<QIV::GResFormat>(new QIV::GResFormatImageMultiPNG("a", 1, 1, bytes)),
            QIV::FourCharCode("imag"), QIV::FourCharCode("mpng") },
        { std::unique_ptr<QIV::GResFormat>(new QIV::GResFormatImageCOL("a", 1, 1, bytes)), QIV::FourCharCode("imag"),
            QIV::FourCharCode("col ") },
        { std::unique_ptr<QIV::GResFormat>(new QIV::GResFormatFontTYPE_1("a", 1, 1, bytes)), QIV::FourCharCode("font"),
            QIV::FourCharCode("typ1") },
        { std::unique_ptr<QIV::GResFormat>(new QIV::GResFormatFontBitmap("a", 1, 1, bytes)), QIV::FourCharCode("font"),
            QIV::FourCharCode("bitm") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        EXPECT_EQ(c.record->GetType(), c.type);
        EXPECT_EQ(c.record->GetSubType(), c.subtype);
        EXPECT_EQ(c.record->GetID(), 0);
        EXPECT_STREQ(c.record->GetName(), "a");
    }
}

// Adds one to an outside counter on destruction, so deletions can still be counted after the
// object is gone.
struct Counted {
    explicit Counted(int& destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~Counted() { ++m_destroyed; }
    int& m_destroyed;
};

TEST(ResourceManager, AutoPointerDeletesOnlyWhatItReplaces)
{
    int destroyed = 0;
    {
        QIV::GAutoPtr<Counted> pointer;
        auto* first = new Counted(destroyed);
        EXPECT_EQ(pointer.Reset(first), first);
        // Resetting to the pointer already held must not delete it, or the holder would be left
        // with a dangling pointer.
        EXPECT_EQ(pointer.Reset(first), first);
        EXPECT_EQ(destroyed, 0);
        auto* second = new Counted(destroyed);
        // Replacing first with second deletes first, which brings the count to 1.
        EXPECT_EQ(pointer.Reset(second), second);
        EXPECT_EQ(destroyed, 1);
        auto* third = new Counted(destroyed);
        // The holder is occupied, so it returns second and leaves third with the caller, who must
        // delete it. GResManager::Instance relies on this for its losing candidates.
        EXPECT_EQ(pointer.SetIfEmpty(third), second);
        delete third;
        EXPECT_EQ(destroyed, 2);
    }
    // Leaving the scope deletes second, the one object still held.
    EXPECT_EQ(destroyed, 3);
}

// Only the identity of the instance is tested, since lookups are static and do not use it.
TEST(ResourceManager, InstanceIsCreatedOnceAndKept)
{
    QIV::GResManager* instance = QIV::GResManager::Instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(QIV::GResManager::Instance(), instance);
}

} // namespace
