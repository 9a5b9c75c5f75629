#include "TestMain.h"

#include "foundation/EnumTable.h"

using namespace Qt::StringLiterals;

namespace {

enum class Fruit { apple, banana, cherry };

struct Row
{
    Fruit value;
    QStringView rawValue;
    QStringView label;
};

// Listed in an order other than the declaration's, so order bugs show.
constexpr auto fruits = makeEnumTable<Row>({
    {Fruit::cherry, u"cherry", u"Cherry 🍒"},
    {Fruit::apple, u"apple", u"Apple"},
    {Fruit::banana, u"bañana", u"Banana"},
});

} // namespace

class TestEnumTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromRawValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: nothing

        QTest::newRow("an exact raw value gives its case") << u"apple"_s << int(Fruit::apple);
        QTest::newRow("a non-ASCII raw value matches exactly") << u"bañana"_s << int(Fruit::banana);
        QTest::newRow("the last row is found") << u"cherry"_s << int(Fruit::cherry);
        QTest::newRow("another letter case gives nothing") << u"Apple"_s << -1;
        QTest::newRow("a display name gives nothing") << u"Banana"_s << -1;
        QTest::newRow("a raw value with a trailing space gives nothing") << u"apple "_s << -1;
        QTest::newRow("a prefix of a raw value gives nothing") << u"app"_s << -1;
        QTest::newRow("an empty text gives nothing") << QString() << -1;
    }

    void fromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const std::optional<Fruit> found = fruits.fromRawValue(raw);
        QCOMPARE(found.has_value(), expected >= 0);
        if (found)
            QCOMPARE(int(*found), expected);
    }

    void rowsAreFoundByCaseWhateverTheirPosition()
    {
        QCOMPARE(fruits.row(Fruit::apple).label, u"Apple");
        QCOMPARE(fruits.row(Fruit::banana).rawValue, u"bañana");
        QCOMPARE(fruits.row(Fruit::cherry).label, u"Cherry 🍒");
    }

    void valuesFollowTheTableOrder()
    {
        constexpr auto values = fruits.values();
        static_assert(values.size() == 3);
        QCOMPARE(int(values[0]), int(Fruit::cherry));
        QCOMPARE(int(values[1]), int(Fruit::apple));
        QCOMPARE(int(values[2]), int(Fruit::banana));
        for (std::size_t i = 0; i < values.size(); ++i)
            QCOMPARE(int(fruits.rows()[i].value), int(values[i]));
    }
};

MQ_TEST_MAIN(TestEnumTable)
#include "tst_enumtable.moc"
