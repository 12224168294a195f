/*
 * Prepares text for forms and handles their files: trims and capitalises names, writes dates,
 * copies, deletes and opens files, and spells amounts in Portuguese. The functions share no state.
 * The longest path is the one for amounts: ValorPorExtenso gets the words from
 * ValorPorExtensoTexto, which cuts the number into groups of three digits for GroupWords;
 * AjustaLinhas then justifies them into one string, which is sliced into lines of equal width.
 */
#include "app/shell/utilities/utilities.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <cmath>

#include "platform/ui/desktop/desktop_entry.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::shell {

// Compares character codes instead of calling trimmed(), so control characters such as a null go
// too, while a no-break space (160) stays.
QString Trim(const QString& text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].unicode() <= 32) ++first;
    while (last > first && text[last - 1].unicode() <= 32) --last;
    return text.mid(first, last - first);
}

QString FormataNomeProprio(const QString& text) {
    const QStringList words = text.trimmed().toLower().split(QLatin1Char(' '));
    QStringList out;
    out.reserve(words.size());
    for (QString word : words) {
        const QString upper = word.toUpper();
        // Words of up to two letters stay lower case, which also keeps word[0] from being read on
        // the empty words that split yields between two blanks. "MARIA DAS DORES" becomes "Maria
        // das Dores".
        const bool keepLower = word.size() <= 2 || upper == "DAS" || upper == "DOS" || upper == "PARA" || upper == "POR";
        if (!keepLower)
            word[0] = word[0].toUpper();
        out.append(word);
    }
    return out.join(QLatin1Char(' '));
}

QString SubstituiCaractere(const QString& text, const QString& find, const QString& replacement) {
    QString s = text;
    if (find.isEmpty())
        return s;
    const qsizetype length = s.size();
    for (qsizetype i = 0; i < length && i < s.size(); ++i) {
        if (s.mid(i, 1) == find)
            s.replace(i, 1, replacement);
    }
    return s;
}

QString DataParaTexto(const QString& separator, const QDate& date) {
    return QString::number(date.year()).rightJustified(4, QLatin1Char('0')) + separator +
           QString::number(date.month()).rightJustified(2, QLatin1Char('0')) + separator +
           QString::number(date.day()).rightJustified(2, QLatin1Char('0'));
}

int UltimaPosicao(const QString& ch, const QString& text) {
    if (ch.isEmpty())
        return 0;
    // Compares just the first character of ch. For "/" in "a/b/c" the match is at index 3, so 4
    // comes back and 0 stays free for "not found".
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == ch[0])
            return static_cast<int>(i + 1);
    }
    return 0;
}

QString CopiaArquivoParaPasta(const QString& file, const QString& folder) {
    using platform::ui::DialogType;
    using platform::ui::MessageService;
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkdir(folder)) {
        MessageService::Show(
            "Não foi possível criar a pasta de destino para gravar o arquivo.\rVerifique se você possui permissões "
            "para isso e tente novamente. ",
            "OK", DialogType::Error);
        return {};
    }
    // Plain joining, hence the need for the closing slash. With an empty file the result is the
    // folder text itself and nothing is copied.
    const QString result = folder + QFileInfo(file).fileName();
    // Comparing absolute paths keeps a file that already lies in the folder from being removed as
    // its own old copy. The removal is needed because QFile::copy never overwrites.
    if (!file.isEmpty() && QFileInfo(file).absoluteFilePath() != QFileInfo(result).absoluteFilePath()) {
        if (QFileInfo::exists(result))
            QFile::remove(result);
        if (!QFile::copy(file, result)) {
            MessageService::Show(
                "Não foi possível copiar o arquivo. É possível que ele já exista.\rVerifique e tente novamente. ",
                "OK", DialogType::Error);
            return {};
        }
    }
    return result;
}

void ExcluiArquivos(const QString& mask) {
    QDir dir(platform::ui::ProgramFolder());
    // Name filters ignore case unless told otherwise; hidden files are left out.
    for (const QString& name : dir.entryList({mask}, QDir::Files | QDir::NoDotAndDotDot))
        QFile::remove(dir.filePath(name));
}

void ExecutaArquivo(const QString& file, const QString& parameters) {
    const QFileInfo info(file.left(1024));
    if (info.isFile() && info.isExecutable()) {
        QProcess::startDetached(info.absoluteFilePath(), QProcess::splitCommand(parameters.left(1024)));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void CriaAtalho(const QString& name) {
    platform::ui::WriteDesktopEntry(name, QCoreApplication::applicationFilePath());
}

QString AjustaLinhas(const QString& text, int lineCount, int width, QChar fill) {
    if (lineCount <= 0 || width <= 0)
        return {};
    auto trimRight = [](QString s) {
        qsizetype n = s.size();
        while (n > 0 && s[n - 1] == QLatin1Char(' '))
            --n;
        s.truncate(n);
        return s;
    };
    QString result;
    qsizetype p = 0;
    for (int line = 0; line < lineCount; ++line, p += width) {
        QString s = p < text.size() ? trimRight(text.mid(p, width)) : QString();
        // Another pass follows while the line is still short. With width 10, "ab cd ef" has 8
        // characters and a gap of 2; the bar marks blanks not yet doubled, so the steps give
        // "ab|cd  ef" and then "ab  cd  ef", and the next pass ends with gap 0.
        for (;;) {
            const qsizetype gap = width - s.size();
            if (gap > 20 || s.endsWith(QLatin1Char('.')) || gap <= 0)
                break;
            // Widen from the right: the last gap blanks become two blanks each.
            s.replace(QLatin1Char(' '), QLatin1Char('|'));
            qsizetype added = 0;
            for (qsizetype k = 0; k < gap; ++k) {
                const qsizetype at = s.lastIndexOf(QLatin1Char('|'));
                if (at < 0)
                    break;
                s.replace(at, 1, QStringLiteral("  "));
                ++added;
            }
            s.replace(QLatin1Char('|'), QLatin1Char(' '));
            // A line without a blank cannot be widened: leave it as it is.
            if (added == 0)
                break;
            s = trimRight(s);
        }
        result += s;
    }
    // Appending a full lineCount * width of fill and then truncating gives the exact length
    // whatever the lines came to, even when all are empty.
    result = trimRight(result) + QString(qsizetype(lineCount) * width, fill);
    result.truncate(qsizetype(lineCount) * width);
    return result;
}

namespace {

const char* const kUnits[10] = {"", " Um ", " Dois ", " Três ", " Quatro ", " Cinco ", " Seis ", " Sete ", " Oito ", " Nove "};
// Entries 0 and 1 are empty because 10 to 19 are taken from kTeens and a tens digit of 0 has no
// word.
const char* const kTens[10] = {"", "", "Vinte ", "Trinta ", "Quarenta ", "Cinquenta ", "Sessenta ", "Setenta ", "Oitenta ", "Noventa "};
const char* const kHundreds[10] = {"", "Cento ", "Duzentos ", "Trezentos ", "Quatrocentos ", "Quinhentos ", "Seiscentos ", "Setecentos ", "Oitocentos ", "Novecentos "};
const char* const kTeens[10] = {"Dez ", "Onze ", " Doze ", "Treze ", "Quatorze ", "Quinze ", "Dezesseis ", "Dezessete ", "Dezoito ", "Dezenove "};
const char* const kSingular[4] = {"", "Cruzeiro ", "Dolar ", "Real "};
const char* const kPlural[4] = {"", "Cruzeiros ", "Dolares ", "Reais "};

struct Amount {
    QString millions, thousands, units, cents;
    int Value(const QString& g) const { return g.toInt(); }
    // Millions, thousands and units read together as one number.
    long long Whole() const { return (millions + thousands + units).toLongLong(); }
};

// Appends the words of one group of three digits; kind 1 millions, 2 thousands, 3 units, 4 cents.
void GroupWords(QString& w, const Amount& a, const QString& g, int kind, int currency) {
    if (g == "000")
        return;
    // g must hold three digits, which is why the caller puts a "0" before the two digits of the
    // cents.
    const int c = g[0].digitValue(), d = g[1].digitValue(), u = g[2].digitValue();
    const int du = d * 10 + u;
    const bool teen = du >= 10 && du <= 19;
    if (kind == 4 && a.Whole() != 0)
        w += " e ";
    if (c != 0)
        w += (du == 0 && c == 1) ? QStringLiteral("Cem ") : QString::fromUtf8(kHundreds[c]);
    if (teen)
        w += (c != 0 ? QStringLiteral("E ") : QString()) + QString::fromUtf8(kTeens[du - 10]);
    if (d >= 2)
        w += (c != 0 ? QStringLiteral("e ") : QString()) + QString::fromUtf8(kTens[d]);
    if (u != 0 && !teen)
        w += ((c != 0 || d != 0) ? QStringLiteral("e ") : QString()) + QString::fromUtf8(kUnits[u]);
    const int value = g.toInt();
    switch (kind) {
    case 1: w += value == 1 ? QStringLiteral("Milhão ") : QStringLiteral("Milhões "); break;
    case 2: if (value > 0) w += QStringLiteral("Mil "); break;
    // The singular depends on the entire whole part, not on this group: 1 gives "Real", 1001 gives
    // "Reais".
    case 3: w += QString::fromUtf8(a.Whole() == 1 ? kSingular[currency] : kPlural[currency]); break;
    default: w += value == 1 ? QStringLiteral("Centavo") : QStringLiteral("Centavos"); break;
    }
}

}  // namespace

QString ValorPorExtensoTexto(const QString& prefix, double amount, const QString& suffix, int currency) {
    if (currency < 1 || currency > 3)
        currency = 3;
    if (!std::isfinite(amount))
        return {};
    // Rounds to whole cents first, so that binary fractions do not lose one. The limit,
    // 999.999.999,99 in cents, is checked while the value is still a double, so the cast cannot
    // overflow and the digits fit the positions cut below.
    const double cents = std::round(std::fabs(amount) * 100.0);
    if (cents > 99999999999.0)
        return {};
    const long long total = static_cast<long long>(cents);
    // 13 characters, two decimals, leading zeros: 0000001234,56. The first digit is always 0 here.
    const QString digits = QString::number(total / 100).rightJustified(10, QLatin1Char('0')) + "," +
                           QString::number(total % 100).rightJustified(2, QLatin1Char('0'));
    Amount a;
    // For 1234,56 the slices are "000", "001", "234" and "056", read as "Um Mil", "Duzentos e
    // Trinta e Quatro Reais" and "e Cinquenta e Seis Centavos"; the zero millions add nothing.
    a.millions = digits.mid(1, 3);
    a.thousands = digits.mid(4, 3);
    a.units = digits.mid(7, 3);
    a.cents = "0" + digits.mid(11, 2);

    QString w;
    GroupWords(w, a, a.millions, 1, currency);
    w = prefix + " " + w;
    GroupWords(w, a, a.thousands, 2, currency);
    // 1200 reads "Um Mil E Duzentos Reais"; when there are cents, the only joining word between
    // groups is the " e " before them.
    if (a.thousands.toInt() != 0 && a.units.toInt() != 0 && a.cents.toInt() == 0)
        w += "E ";
    GroupWords(w, a, a.units, 3, currency);
    // GroupWords returns early for "000" and so adds no currency name; 2000 gets its "Reais" here.
    // A zero amount gets neither number nor currency, just prefix and suffix with blanks between.
    if (a.units.toInt() == 0 && (a.millions + a.thousands).toInt() != 0)
        w += QString::fromUtf8(kPlural[currency]);
    GroupWords(w, a, a.cents, 4, currency);
    return w + " " + suffix;
}

bool ValorPorExtenso(QStringList& lines, const QString& prefix, double amount, const QString& suffix,
                     int lineCount, int width, QChar fill, int currency) {
    lines.clear();
    if (lineCount <= 0 || width <= 0)
        return false;
    const QString words = ValorPorExtensoTexto(prefix, amount, suffix, currency);
    // The blanks put round the words make the text of an amount in range non-empty, even for zero
    // with no prefix or suffix, so empty means out of range. AjustaLinhas still turns that into
    // full lines of fill.
    const bool ok = !words.isEmpty();
    const QString text = AjustaLinhas(words, lineCount, width, fill);
    for (int i = 0; i < lineCount; ++i)
        lines.append(text.mid(qsizetype(i) * width, width));
    return ok;
}

}  // namespace app::shell
