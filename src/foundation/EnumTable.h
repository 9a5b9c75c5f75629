#pragma once

#include <QStringView>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

/// An enum's cases as one constant table, a row per case, in the order the cases are listed.
/// A row is a struct whose members `value` (the case) and `rawValue` (the stored text) come
/// first; the other members are its properties:
///     struct Row { Fruit value; QStringView rawValue; QStringView label; };
///     inline constexpr auto fruitTable = makeEnumTable<Row>({{Fruit::apple, u"apple", u"Apple"}, ...});
/// Duplicate cases or raw values fail the build.
template <typename Row, std::size_t N> class EnumTable
{
public:
    using Enum = std::remove_cv_t<decltype(Row::value)>;

    consteval explicit EnumTable(const Row (&rows)[N])
    {
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                // Throwing here is not a constant expression: the table does not compile.
                if (rows[i].value == rows[j].value)
                    throw "a case appears twice in the table";
                if (same(rows[i].rawValue, rows[j].rawValue))
                    throw "a raw value appears twice in the table";
            }
            m_rows[i] = rows[i];
        }
    }

    /// The row of `value`. A case without a row is a missing table entry, a programming error.
    constexpr const Row &row(Enum value) const
    {
        for (const Row &candidate : m_rows)
            if (candidate.value == value)
                return candidate;
        qFatal("EnumTable: a case has no row");
    }

    /// The case whose raw value is exactly `rawValue` (case-sensitive), or nothing.
    constexpr std::optional<Enum> fromRawValue(QStringView rawValue) const
    {
        for (const Row &candidate : m_rows)
            if (same(candidate.rawValue, rawValue))
                return candidate.value;
        return std::nullopt;
    }

    /// Every case, in table order.
    constexpr std::array<Enum, N> values() const
    {
        std::array<Enum, N> result{};
        for (std::size_t i = 0; i < N; ++i)
            result[i] = m_rows[i].value;
        return result;
    }

    constexpr const std::array<Row, N> &rows() const { return m_rows; }

private:
    // QStringView's own comparison is not constexpr in this Qt.
    static constexpr bool same(QStringView a, QStringView b)
    {
        return std::u16string_view(a.utf16(), std::size_t(a.size())) ==
               std::u16string_view(b.utf16(), std::size_t(b.size()));
    }

    std::array<Row, N> m_rows{};
};

/// Builds a table from a braced list of rows; `Row` is named, the row count is counted.
template <typename Row, std::size_t N> consteval EnumTable<Row, N> makeEnumTable(const Row (&rows)[N])
{
    return EnumTable<Row, N>(rows);
}
