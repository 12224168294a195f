/*
 * Checks the shell's helper functions by their exact results: text and date formatting, amounts
 * written in words, justified receipt lines, and file copying and deletion. The text helpers are
 * called directly with tables of cases. The file helpers work in a temporary folder, with messages
 * captured by ScriptedMessages and the program folder pointed at that folder while files are
 * deleted by mask.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/shell/utilities/utilities.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::shell {
namespace {

TEST(Utilities, ProperCaseOfNames) {
    // Particles such as "das", "de", "para", "por" and "um" go to lower case. Outer blanks are
    // dropped, but a doubled blank inside the name stays.
    const struct { const char* in; const char* out; } cases[] = {
        {"CASA DAS FLORES DE MINAS", "Casa das Flores de Minas"},
        {"  MARIA DE FATIMA PARA SEMPRE  ", "Maria de Fatima para Sempre"},
        {"JOÃO  DOS SANTOS", "João  dos Santos"},
        {"ÉDSON POR UM", "Édson por um"},
        {"a", "a"},
        {"ana", "Ana"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormataNomeProprio(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Utilities, TrimTakesBlanksAndControlCharactersFromBothEndsOnly) {
    EXPECT_EQ(Trim(QString::fromUtf8(" \t\r\n JOSÉ  DA SILVA \x01\x1f")), QString::fromUtf8("JOSÉ  DA SILVA"));
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim("A"), "A");
    // The no-break space is code 160, so it stays; QString::trimmed() would remove it and fail
    // here.
    EXPECT_EQ(Trim(QString::fromUtf8("\u00a0B\u00a0")), QString::fromUtf8("\u00a0B\u00a0"));  // only codes up to 32
}

TEST(Utilities, DatesPositionsAndReplacements) {
    EXPECT_EQ(DataParaTexto("-", QDate(2023, 1, 9)), "2023-01-09");
    EXPECT_EQ(DataParaTexto("/", QDate(2023, 12, 31)), "2023/12/31");
    // The year is padded to four digits and month and day to two: year 7, March 7 gives 0007, 03,
    // 07.
    EXPECT_EQ(DataParaTexto("", QDate(7, 3, 7)), "00070307");
    // Positions count from 1 and 0 means not found: the last "|" of "a|b|c" has index 3, so the
    // result is 4.
    EXPECT_EQ(UltimaPosicao("|", "a|b|c"), 4);
    EXPECT_EQ(UltimaPosicao("|", "abc"), 0);
    EXPECT_EQ(UltimaPosicao("a", "a"), 1);
    EXPECT_EQ(UltimaPosicao("|", ""), 0);
    EXPECT_EQ(UltimaPosicao("", "abc"), 0);
    EXPECT_EQ(SubstituiCaractere("a.b.c.", ".", ","), "a,b,c,");
    EXPECT_EQ(SubstituiCaractere(".", ".", ""), "");
}

TEST(Utilities, AmountInWordsKeepsItsStoredBlanksAndQuirks) {
    // The blanks are part of the expected text, so tidying them breaks these cases. The joining
    // word varies too: 1001 has "E" before "Um", 2000001 has none. A negative amount reads like
    // its positive, and currencies 0 and 3 both give "Real".
    const struct { double amount; int currency; const char* words; } cases[] = {
        {1234.56, 0, "  Um Mil Duzentos e Trinta e  Quatro Reais  e Cinquenta e  Seis Centavos "},
        {0.50, 0, " Cinquenta Centavos "},
        {0.00, 0, "  "},
        {1000000.00, 0, "  Um Milhão Reais  "},
        {100.00, 0, " Cem Reais  "},
        {101.00, 0, " Cento e  Um Reais  "},
        {1.00, 0, "  Um Real  "},
        {0.01, 0, "  Um Centavo "},
        {1001.00, 0, "  Um Mil E  Um Reais  "},
        {2000001.00, 0, "  Dois Milhões  Um Reais  "},
        {115.00, 0, " Cento E Quinze Reais  "},
        {12.00, 0, "  Doze Reais  "},
        {1.00, 1, "  Um Cruzeiro  "},
        {2.00, 2, "  Dois Dolares  "},
        {1.10, 3, "  Um Real  e Dez Centavos "},
        {-1.00, 0, "  Um Real  "},
        {999999999.99, 0, " Novecentos e Noventa e  Nove Milhões Novecentos e Noventa e  Nove Mil Novecentos e "
                          "Noventa e  Nove Reais  e Noventa e  Nove Centavos "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValorPorExtensoTexto("", c.amount, "", c.currency), QString::fromUtf8(c.words)) << c.amount << " " << ValorPorExtensoTexto("", c.amount, "", c.currency).toStdString();
    // The texts before and after are joined as they are; the blanks around the amount come from
    // the words themselves.
    EXPECT_EQ(ValorPorExtensoTexto("Pague", 3.00, "xx", 0), QString::fromUtf8("Pague  Três Reais  xx"));
}

TEST(Utilities, AmountInWordsOutOfRangeIsRefusedNotTruncated) {
    QStringList lines;
    // One billion is just past the largest amount spelled above, 999999999.99. The call returns
    // false but still fills the requested line, 1 of 10 characters, with "*".
    EXPECT_FALSE(ValorPorExtenso(lines, "", 1000000000.00, "", 1, 10, '*', 0));
    EXPECT_EQ(lines, QStringList{"**********"});
    EXPECT_TRUE(ValorPorExtensoTexto("", 1e12, "", 0).isEmpty());
}

TEST(Utilities, AmountInWordsIntoReceiptLines) {
    QStringList lines;
    ASSERT_TRUE(ValorPorExtenso(lines, "", 1.00, "", 2, 75, '*', 0));
    ASSERT_EQ(lines.size(), 2);
    // "  Um Real" is far too short to justify: filled with "*" after its last word.
    EXPECT_EQ(lines[0], "  Um Real" + QString(66, '*'));
    EXPECT_EQ(lines[1], QString(75, '*'));
    ASSERT_TRUE(ValorPorExtenso(lines, "", 999999999.99, "", 2, 75, '*', 0));
    for (const QString& line : lines)
        EXPECT_EQ(line.size(), 75);
    EXPECT_EQ(lines[0].size(), 75);
    // This amount is longer than 75 characters, so the first line is full of text and must not end
    // on a blank.
    EXPECT_FALSE(lines[0].endsWith(' '));
}

TEST(Utilities, LinesAreJustifiedFromTheRightAndNeverLoop) {
    const QString forty(40, 'x');
    // The n lines of w characters come back as one string without separators. "a b c" at width 8
    // lacks three blanks: the right gap gets one, the left one, then the right again, giving "a  b
    // c". "aaa bbb ccc" at width 6 is cut inside a word, into "aaa bb" and "b ccc", and the second
    // is widened to "b  ccc".
    const struct { QString text; int n; int w; QString out; } cases[] = {
        {"ab cd", 1, 6, "ab  cd"},
        {"a b c", 1, 7, "a  b  c"},
        {"a b c", 1, 8, "a  b   c"},
        {"aaa bbb ccc", 2, 6, "aaa bbb  ccc"},
        {"abcdef", 1, 10, "abcdef****"},  // no blank to widen: left as it is
        {"a b.", 1, 6, "a b.**"},         // a line ending with "." is not widened
        {"ab  ", 1, 4, "ab**"},
        {"", 2, 3, "******"},
        {forty.left(10) + " " + forty.left(29), 2, 75, forty.left(10) + " " + forty.left(29) + QString(35 + 75, '*')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AjustaLinhas(c.text, c.n, c.w, '*'), c.out) << c.text.toStdString();
}

TEST(Utilities, CopyIntoFolderAndDeleteByMask) {
    platform::ui::ScriptedMessages messages;
    QTemporaryDir dir;
    // The helpers are given folders ending in "/", and the expected paths are the folder and file
    // name simply joined.
    const QString root = dir.path() + "/";
    QFile f(root + "foto.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    // Already in the folder: the path, nothing copied.
    EXPECT_EQ(CopiaArquivoParaPasta(root + "foto.jpg", root), root + "foto.jpg");
    // A missing folder is created one level deep, and the copy replaces an older one.
    EXPECT_EQ(CopiaArquivoParaPasta(root + "foto.jpg", root + "sub/"), root + "sub/foto.jpg");
    // QFile::copy does not overwrite an existing file, so this second call succeeds only if the
    // older copy is removed first.
    EXPECT_EQ(CopiaArquivoParaPasta(root + "foto.jpg", root + "sub/"), root + "sub/foto.jpg");
    EXPECT_TRUE(QFile::exists(root + "sub/foto.jpg"));
    EXPECT_TRUE(messages.shown.empty());
    // Two levels missing: the folder cannot be created.
    EXPECT_EQ(CopiaArquivoParaPasta(root + "foto.jpg", root + "a/b/"), "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith("Não foi possível criar a pasta de destino"));
    EXPECT_EQ(messages.shown[0].type, platform::ui::DialogType::Error);
    // A source that does not exist cannot be copied.
    EXPECT_EQ(CopiaArquivoParaPasta(root + "nada.jpg", root + "sub/"), "");
    // The messages accumulate over the test, so the second failure is at index 1. The size is
    // asserted first because indexing past the end would be undefined.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(messages.shown[1].text.startsWith("Não foi possível copiar o arquivo."));

    // The mask must match the whole name, ignoring letter case: "t02_acao.idx" goes, while "X.IDX"
    // and ".T04.IDX" do not start with "T" and stay.
    for (const char* name : {"T01_USUA.IDX", "t02_acao.idx", "T03_CONF.DAT", "X.IDX", ".T04.IDX"}) {
        QFile g(root + name);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    }
    // A folder whose name fits the mask must survive, since the deletion is for files.
    QDir().mkdir(root + "T05.IDX");
    // ExcluiArquivos takes only a mask, so the folder it works in comes from this setting. It is
    // changed again right after the call because it would outlive the temporary folder.
    platform::ui::SetProgramFolder(root);
    ExcluiArquivos("T*.IDX");
    platform::ui::SetProgramFolder("");
    EXPECT_FALSE(QFile::exists(root + "T01_USUA.IDX"));
    EXPECT_FALSE(QFile::exists(root + "t02_acao.idx"));
    EXPECT_TRUE(QFile::exists(root + "T03_CONF.DAT"));
    EXPECT_TRUE(QFile::exists(root + "X.IDX"));
    EXPECT_TRUE(QFile::exists(root + ".T04.IDX"));
    EXPECT_TRUE(QDir(root + "T05.IDX").exists());
}

}  // namespace
}  // namespace app::shell
