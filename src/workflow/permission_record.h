#pragma once

#include <QString>

#include <array>

namespace telvanto {

// The connected user's permission record: 45 fixed-width characters from the
// permissions file (1-based positions): 1-5 user ID, 6-30 name, 31-32 job
// type 1, 33-34 the most Downloaded jobs allowed locally (00 = no limit),
// 35-36 role ("00" for a user's own record), 37-44 job types 2-5, 45 "Y" when
// the user may take other users' jobs marked for QA or review.
//
// Kept as the buffer it has always been: an empty record (no permissions
// file) only clears the first character, so the QA/review character keeps
// the value of the last record loaded in this run.
class PermissionRecord {
public:
    static constexpr int kLength = 45;

    bool Empty() const { return m_buf[0] == 0; }
    void Clear() { m_buf[0] = 0; }
    // Blanks, then the record's first 45 characters.
    void Set(const QString& record) {
        m_buf.fill(' ');
        const QByteArray bytes = record.left(kLength).toLatin1();
        for (int i = 0; i < bytes.size(); ++i) m_buf[i] = bytes[i];
        m_buf[kLength] = 0;
    }
    // Characters at 1-based `position`, `width` of them (blanks where unset).
    QString Field(int position, int width) const {
        QString out;
        for (int i = position - 1; i < position - 1 + width && i < kLength; ++i)
            out += QLatin1Char(m_buf[i] == 0 ? ' ' : m_buf[i]);
        return out;
    }
    QString UserID() const { return Field(1, 5); }
    QString UserName() const { return Field(6, 25).trimmed(); }
    // Job type n (1-5) as its two digits; "00" names none.
    QString JobType(int n) const {
        static constexpr int kPositions[] = {31, 37, 39, 41, 43};
        return n >= 1 && n <= 5 ? Field(kPositions[n - 1], 2) : QString();
    }
    int DownloadLimit() const { return Field(33, 2).toInt(); }
    QString Role() const { return Field(35, 2); }
    bool MayTakeOthersQA() const { return m_buf[44] == 'Y'; }

private:
    std::array<char, kLength + 1> m_buf{};
};

}  // namespace telvanto
