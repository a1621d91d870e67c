// Data in and out: import from CSV and Excel files with its preview, export
// of what a grid shows, printed transcripts, backup and restore, and the
// database tool's import and export commands. Every file is made here.

#include "Harness.h"
#include "school/Module1.h"

#include "db/Connection.h"
#include "db/Recordset.h"
#include "school/DatabaseBackup.h"
#include "school/DatabaseFile.h"
#include "db/DbError.h"
#include "school/Rights.h"
#include "tools/varnok-db/CommandLine.h"
#include "exchange/DataMenu.h"
#include "exchange/ExchangeUi.h"
#include "exchange/Export.h"
#include "exchange/ImportPlan.h"
#include "exchange/ImportPreview.h"
#include "exchange/Transcript.h"
#include "exchange/TranscriptDialog.h"
#include "students/S_m21.h"
#include "app/grid_query/DataGrid.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <atomic>
#include <sys/inotify.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

using Harness::MessageRecorder;
using Harness::TestDatabase;

namespace {

// Truncates any file already at the path, because WriteOnly without Append replaces its content. A
// failed open is recorded by QVERIFY, which returns from this helper only, so the calling test
// goes on and then fails on its own checks of the missing file.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Passes a literal's bytes through unchanged and stops at the first NUL byte, so it cannot carry
// an embedded NUL; refusals_data builds its NUL row from a QString with QChar(0) for that reason.
QByteArray Utf8(const char *text)
{
    return QByteArray(text);
}

// A zip holding the given parts, as a .xlsx is.
void WriteZip(const QString &path, const QList<QPair<QString, QByteArray>> &parts)
{
    // zip_open fills this with libzip's error code when it returns null; a null archive fails the
    // QVERIFY below.
    int error = 0;
    // ZIP_TRUNCATE makes a path that already holds an archive start empty, so parts from an
    // earlier run of the same test cannot linger beside the new ones.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(zip);
    QList<QByteArray> keep;   // libzip reads the buffers when it closes
    for (const auto &[name, data] : parts) {
        // The copy in keep is what libzip later reads. QByteArray data lives on the heap, so the
        // list growing and moving its elements leaves the pointer given to libzip pointing at the
        // same bytes.
        keep << data;
        // The final 0 tells libzip not to free the buffer itself; keep owns it and releases it
        // when this function returns, after zip_close has read it.
        zip_source_t *source = zip_source_buffer(zip, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        // With ZIP_FL_OVERWRITE a part name given twice replaces the earlier entry instead of
        // failing the add.
        QVERIFY(zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE) >= 0);
    }
    // Only here are the parts read from their buffers and the archive written, so a nonzero result
    // means no usable file exists at the path.
    QCOMPARE(zip_close(zip), 0);
}

// A workbook whose first sheet has `sheetXml`, the other parts minimal.
void WriteWorkbook(const QString &path, const QByteArray &sheetXml)
{
    // The parts are the workbook listing one sheet named S under relationship rId1, the
    // relationship mapping rId1 to worksheets/sheet1.xml, and the sheet itself. There is no
    // content-types or styles part, so the tests built on this expect the reader to find the sheet
    // from these three alone.
    WriteZip(path, {{QStringLiteral("xl/workbook.xml"),
                     "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                    {QStringLiteral("xl/_rels/workbook.xml.rels"),
                     "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                    {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml}});
}

// One part of a zip (a .xlsx), "" when it has none.
QByteArray ReadZipPart(const QString &path, const char *part)
{
    // Any failure gives an empty result: an archive that does not open, or a part it lacks.
    // Callers then fail on a contains() or a comparison, not on a crash.
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return {};
    QByteArray bytes;
    // A missing part leaves bytes empty; the archive is still discarded below.
    if (zip_file_t *file = zip_fopen(zip, part, 0)) {
        char buffer[4096];
        // zip_fread returns 0 at the end and -1 on a read error, and both end the loop, so a
        // broken part yields the bytes read before the error.
        for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, qsizetype(n));
        zip_fclose(file);
    }
    // The archive was opened read-only, so it is closed without writing anything back.
    zip_discard(zip);
    return bytes;
}

// Which of the first `columns` cells of a sheet's second row (its first
// below the headings) are stored as numbers: a text cell names its type, a
// number does not, an empty cell is not written.
QList<bool> NumberCellsOfFirstRow(const QByteArray &sheetXml, int columns)
{
    // Walks the sheet XML as a stream and looks only at the <c> elements inside the row whose r
    // attribute is "2". Each cell adds true when it has no t attribute and false when it has one;
    // cells skipped by the writer are padded as false, and so are missing cells at the end, up to
    // `columns`.
    QList<bool> numbers;
    QXmlStreamReader xml(sheetXml);
    // Set again at every <row> start, so the cells of row 3 and later are ignored even though the
    // reader goes on to the end of the part.
    bool inRow = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // A row without an r attribute also turns inRow off, since an absent attribute never
        // equals "2".
        if (xml.name() == QLatin1String("row"))
            inRow = attributes.value("r") == QLatin1String("2");
        if (!inRow || xml.name() != QLatin1String("c"))
            continue;
        const QString at = attributes.value("r").toString();
        // The existing note explains why a cell names its place; a cell with no r attribute is
        // simply appended at the next position.
        if (!at.isEmpty()) {   // after an empty cell: its place is named
            int column = 0;
            // Only letters count, so the row digits in "C2" are skipped. Base-26 letters give the
            // column: "C" gives 3 and "AB" gives 1×26+2 = 28. For cells A2 (with t) and C2
            // (without t), A adds false, C pads one false for B and adds true, giving [false,
            // false, true].
            for (const QChar c : at) {
                if (c.isLetter())
                    column = column * 26 + (c.unicode() - 'A' + 1);
            }
            while (numbers.size() < column - 1)
                numbers << false;
        }
        // A type attribute marks text, or any other type the writer names; only a bare cell is
        // counted as a number.
        numbers << !attributes.hasAttribute("t");
    }
    // Pads trailing empty cells so the result lines up with the grid's headings even when the last
    // columns of row 2 were not written.
    while (numbers.size() < columns)
        numbers << false;
    return numbers;
}

// A database file, or a server database by its connection string.
std::shared_ptr<Connection> OpenFile(const QString &path)
{
    // Every test that opens a database directly goes through here with db.target(). That is a file
    // path, or on a server run whatever string the tool's connection form accepts.
    return Module1::Connect(DatabaseFile::ToolConnectionString(path));
}

// The database tool's command, its output lines and exit code.
struct Command {
    // The value the command function returned, as the tool's process would exit with it: the tests
    // expect 0 for done, 1 for refused input and 2 for a usage error.
    int code;
    // Standard output and standard error together, in the order they were written, because both
    // streams point at one memory stream.
    QString out;
};
// Runs the tool's command functions in this process, so a test needs no tool binary and sees the
// database the test itself set up. Any name other than import or export runs the transcripts
// command.
Command RunCommand(const QString &name, const QStringList &args)
{
    Rights::StartToolSession(QStringLiteral("varnok-db"));   // as the tool's main() does
    char *buffer = nullptr;
    std::size_t size = 0;
    // open_memstream gathers every write into a malloc'd buffer; buffer and size only hold the
    // final text once the stream is closed.
    std::FILE *out = open_memstream(&buffer, &size);
    // The same stream for errors keeps a refusal next to the lines printed before it, so a test
    // can look for both in one text.
    std::FILE *err = out;
    const int code = name == QLatin1String("import") ? CommandLine::Import(args, out, err)
                     : name == QLatin1String("export") ? CommandLine::Export(args, out, err)
                                                        : CommandLine::Transcripts(args, out, err);
    // Flushes the stream and sets buffer and size; reading them before this could miss the last
    // writes.
    std::fclose(out);
    const QString text = QString::fromUtf8(buffer, qsizetype(size));
    // open_memstream allocates with malloc, so free and not delete releases the buffer.
    std::free(buffer);
    return {code, text};
}

// Uses poppler's pdftotext. -layout keeps each line's columns apart with runs of blanks, which
// transcriptWithoutScoresAndItsDetailsLine matches with " {3,}"; "-" sends the text to standard
// output.
QString PdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A process that cannot be started or runs past 30 seconds gives empty text, and the caller's
    // contains() checks then fail and print that empty text.
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// SHA-256 of the whole file, used to show a refused restore left the database byte for byte as it
// was. A file that cannot be opened hashes as empty content.
QByteArray FileHash(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // readAll reads the entire file into memory, which suits the small databases these tests make.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A workbook of tests/workbooks (made by make_workbooks.py there), copied
// into `folder` so that the test works on a file of its own.
QString Fixture(const QString &folder, const QString &name)
{
    // The copy sits in the test database's own folder, so it is removed with that folder and a
    // test may write over it without touching the fixture.
    const QString copy = folder + u'/' + name;
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier run is removed
    // first.
    QFile::remove(copy);
    QFile::copy(QStringLiteral(VARNOK_TEST_WORKBOOKS "/") + name, copy);
    return copy;
}

// The students and the course that the score workbooks name.
void AddScoreReferences(const TestDatabase &db)
{
    // Gives scores in the fixtures two known students, 1001 and 1002, and the course C01 with 4
    // credits, so score rows fail only on the faults a test means.
    db.addStudent("1001", "甲");
    db.addStudent("1002", "乙");
    db.addCourse("C01", "数学", 4);
}

// Each row of a plan as "4 新增 20210201|王五|软件2101|" or "3 拒绝 <reasons>".
QStringList PlanRows(const ImportPlan &plan)
{
    // The number is the sheet's own row, counting title and heading rows: with headings on row 3
    // the first data row prints as 4.
    QStringList rows;
    for (std::size_t row = 0; row < plan.rowCount(); ++row) {
        // FateText gives the word the preview grid shows for the fate, so these strings match what
        // a clerk reads there.
        QString text = QString::number(plan.rowNumber(row)) + u' ' + ImportPreviewModel::FateText(plan.fate(row)) + u' ';
        // A refused row shows its reasons, not its values, matching the way the tool reports a
        // refusal.
        if (plan.fate(row) == Fate::Refused) {
            text += plan.reason(row);
        } else {
            QStringList values;
            for (QStringView value : plan.values(row))
                values << value.toString();
            // Empty values stay as empty fields between the bars, so a student without a phone
            // number ends with a trailing "|", as in "20210201|王五|软件2101|".
            text += values.join(u'|');
        }
        rows << text;
    }
    return rows;
}

// What the preview's grid shows in its columns 行号, 结果 and 说明.
QStringList PreviewFates(ImportPreview *preview)
{
    // Reads the grid through its model, not its painted cells, so the text is what the model holds
    // for DisplayRole.
    QAbstractItemModel *model = preview->ui.Grid1->model();
    QStringList rows;
    // The note is the last column whatever the import kind, so this works for students and scores
    // alike; a row with no note ends with a blank, as in "2 新增 ".
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->data(model->index(r, 0)).toString() + u' ' + model->data(model->index(r, 1)).toString() + u' '
                    + model->data(model->index(r, model->columnCount() - 1)).toString();
    return rows;
}

// The answers still waiting for a preview; a test's cleanup drops those
// its preview never came for, so that none answers the next test's.
QObject &PendingAnswers()
{
    // A function-local static built on first use. Its only job is to parent the polling timers so
    // that cleanup can find and delete those still running.
    static QObject pending;
    return pending;
}

// Answers the import preview once it is shown.
template <typename Answer>
void WhenPreviewShown(Answer answer)
{
    // The preview runs a modal loop inside the action the test triggers, so the test cannot act
    // until that call returns. A timer with this parent fires inside the modal loop every 10 ms
    // and looks for the preview.
    auto *timer = new QTimer(&PendingAnswers());
    // The timer and a copy of the answer are captured. Answers that capture a test's locals by
    // reference stay valid because the modal loop runs while the test is still inside
    // Harness::Choose.
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // Only an ImportPreview counts, so a message box shown first, such as a refusal, does not
        // trigger the answer, and the timer keeps waiting.
        if (auto *preview = qobject_cast<ImportPreview *>(QApplication::activeModalWidget())) {
            // Stopped before answering, so an answer that opens a nested loop, such as clicking 导入
            // and showing a second preview, cannot have this timer fire and answer again.
            timer->stop();
            // deleteLater, not delete, because the timer is still inside its own timeout signal.
            timer->deleteLater();
            answer(preview);
        }
    });
    timer->start(10);
}

} // namespace

// Each private slot is a test function that QTest runs in declaration order. One with a matching
// _data slot runs once for each newRow, and cleanup runs after every one of them, whether it
// passed or failed.
class ExchangeTest : public QObject {
    Q_OBJECT

private slots:
    // Resets state that outlives a test function: the file chooser, the preview answers never used
    // and the open windows. Without it, a failed test could feed its path or its preview answer to
    // the next one.
    void cleanup()
    {
        // An empty chooser drops the fixed path, so a later test that forgets to set one cannot
        // write into an earlier test's folder.
        ExchangeUi::SetChooser({});
        // A test that failed before its preview appeared leaves its timer polling. Deleting it
        // keeps its answer, and the locals it captures by reference, from running inside a later
        // test.
        qDeleteAll(PendingAnswers().findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
        Harness::CloseAllWindows();
    }

    void roundTripOfFilteredGrid_data();
    void roundTripOfFilteredGrid();
    void exportNamesItsFileAndSheetAndConfirms_data();
    void exportNamesItsFileAndSheetAndConfirms();
    void encodings_data();
    void encodings();
    void excelCellsAsTheyAreShown();
    void exportedWorkbookReadsBack_data();
    void exportedWorkbookReadsBack();
    void refusals_data();
    void refusals();
    void previewedNumbersAreWritten_data();
    void previewedNumbersAreWritten();
    void duplicateKeyRefusesBothRows();
    void hostileFiles_data();
    void hostileFiles();
    void missingColumnIsNamed();
    void cancelWritesNothing();
    void keyTakenSinceThePreviewWritesNothing();
    void importIsSavedBeforeItsLogIsCopied();
    void rowChangedSinceThePreviewWritesNothing_data();
    void rowChangedSinceThePreviewWritesNothing();
    void updateRecordsTheStoredRow();
    void previewWindowShowsConflictsAgain();
    void formulaGuard_data();
    void formulaGuard();
    void previewWindowAddsAndUpdates();
    void importIsForAdministrators();
    void importRefusesScoresOutsideTheRange();
    void savedTranscriptIsANotice();
    void finishedJobClosesItsProgressBox_data();
    void finishedJobClosesItsProgressBox();
    void transcriptPdfShowsTheViewsFigures();
    void classTranscriptsOnePagePerStudent();
    void classTranscriptsCopyOutAsWritten();
    void transcriptWithoutScoresAndItsDetailsLine();
    void transcriptCommand_data();
    void transcriptCommand();
    void backupWhileAnotherConnectionWrites();
    void replacingAFileNeverRemovesIt_data();
    void replacingAFileNeverRemovesIt();
    void restoreRefusesForeignFile_data();
    void restoreRefusesForeignFile();
    void restorePutsBackupInPlace();
    void restoreChecksTheShippedSchema_data();
    void restoreChecksTheShippedSchema();
    void restoreIsRefusedToNonAdministrators();
    void toolRestoresADamagedFile();
    void commandLine_data();
    void commandLine();
    void workbooksAsOfficesWriteThem_data();
    void workbooksAsOfficesWriteThem();
    void headingRowIsFound_data();
    void headingRowIsFound();
    void formulaCells_data();
    void formulaCells();
    void missingCellsAreEmpty();
    void previewNamesHeadingRowAndMergedCells();
    void previewOffersEverySheetThatHoldsTheList();
    void commandLineSaysWhichSheet_data();
    void commandLineSaysWhichSheet();
};

// The second column is the first bytes the export must write.
void ExchangeTest::roundTripOfFilteredGrid_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("head");   // the file's first bytes
    // An .xlsx is a zip archive, so it begins with the zip local-file-header signature.
    QTest::newRow("xlsx") << QStringLiteral("xlsx") << QByteArray("PK\x03\x04");
    // The byte order mark, or Excel on a Chinese Windows reads the file as GBK.
    QTest::newRow("csv") << QStringLiteral("csv") << QByteArray("\xEF\xBB\xBF") + Utf8("学号,");
}

// Filters the students grid, exports what it shows through the grid's context menu, imports that
// file into a new empty database and expects the table there to equal the grid row for row and
// column for column.
void ExchangeTest::roundTripOfFilteredGrid()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, head);
    TestDatabase db;
    // Keys with leading zeros next to a plain seven-digit key check that keys stay text through
    // the export and back, never turned into numbers.
    db.addStudent("00123", "张三", "计算机2101");
    db.addStudent("2021001", "李四", "计算机2101");
    // A name starting with "=" must come back exactly as the grid showed it, so whatever the
    // export does against formulas has to survive the import.
    db.addStudent("0042", "=王五", "计算机2101");
    db.addStudent("3", "赵六", "软件工程2101");
    // Phone and sex filled for one student, so the round trip covers columns that addStudent
    // leaves empty as well as filled ones.
    db.exec("UPDATE stud SET 联系电话 = '13800000001', 性别 = '女' WHERE 学号 = '00123'");
    MessageRecorder boxes;
    S_m21 *window = Harness::LogInAndOpen<S_m21>(&Ui::MDIForm1::cxxsjbxx_m21);
    QVERIFY(window);
    Harness::Type(window->ui.Text3, "计算机");
    // Command1 runs the query with the class text typed into Text3; three of the four classes
    // contain the typed text, so one student is left out.
    Harness::Click(window->ui.Command1);
    const QList<QStringList> shown = Harness::GridRows(window->ui.DataGrid1);
    QCOMPARE(shown.size(), 3);

    const QString file = db.folder() + QStringLiteral("/out.") + suffix;
    // The chooser stands in for the save dialog: whatever the purpose or suggested name, the
    // export writes to this path.
    ExchangeUi::SetChooser([file](ExchangeUi::Purpose, const QString &) { return file; });
    const auto menu = DataMenu::GridMenu(window->ui.DataGrid1, QPoint(5, 5));
    const QString entry = suffix == QLatin1String("xlsx") ? QStringLiteral("导出到 Excel…") : QStringLiteral("导出为 CSV…");
    // Triggers the entry by its visible text, ellipsis included, as a clerk would choose it; a
    // renamed entry leaves the file unwritten and fails the check below.
    for (QAction *action : menu->actions()) {
        if (action->text() == entry)
            action->trigger();
    }
    // On failure, the recorded message boxes are printed, since a refused export says why in one
    // of them.
    QVERIFY2(QFile::exists(file), qPrintable(boxes.texts().join('\n')));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.read(head.size()), head);

    const QString empty = db.folder() + QStringLiteral("/empty.mdb");
    // A new database file with no students, so every exported row plans as New and nothing is
    // merged with rows already there.
    DatabaseFile::Create(empty, "zpx", "946");
    const auto connection = OpenFile(empty);
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file), connection);
    QCOMPARE(plan.count(Fate::New), std::size_t(3));
    // false: no stored row is to be changed. Tests that expect updates, such as
    // updateRecordsTheStoredRow, pass true.
    WriteImport(plan, *connection, false);
    // select * in key order has to equal the grid, so the grid must show stud's columns in table
    // order and its rows in 学号 order for this to hold.
    QCOMPARE(Harness::RowsOf(empty, "select * from stud order by 学号"), shown);
}

// Four query windows, named by the object names of their menu actions, with the caption each one
// must show and the sheet name its export must use.
void ExchangeTest::exportNamesItsFileAndSheetAndConfirms_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("sheet");
    // Only these headings may be stored as numeric cells; keys such as 学号 stay text so their
    // leading zeros survive in a spreadsheet.
    QTest::addColumn<QStringList>("numbers");   // the columns exported as numbers; keys and names stay text
    QTest::newRow("scores") << "jccjxxgl_m41" << "基础成绩信息管理" << "成绩信息" << QStringList{"分数"};
    QTest::newRow("students") << "cxxsjbxx_m21" << "查询学生基本信息" << "学生基本信息" << QStringList{};
    QTest::newRow("averages") << "cxgxqpjjd_m43" << "查询各学期平均绩点" << "各学期平均绩点"
                              << QStringList{"平均绩点"};
    QTest::newRow("standings") << "xscjzp_m44" << "学生成绩总评" << "学生成绩总评"
                               << QStringList{"修读学分", "获得学分", "累计平均绩点", "不及格门数", "班级排名", "年级排名"};
}

// Opens each window from the main menu, exports its grid to a workbook and checks four things: the
// suggested file name, the sheet name, which cells are numbers, and the saved-file box with its
// open-folder choice.
void ExchangeTest::exportNamesItsFileAndSheetAndConfirms()
{
    QFETCH(QString, window);
    QFETCH(QString, caption);
    QFETCH(QString, sheet);
    QFETCH(QStringList, numbers);
    TestDatabase db;
    db.addStudent("1001", "张三", "一班");
    // Gives the student a grade that looks like a number, so the students grid has a
    // numeric-looking column that must still be written as text.
    db.exec("update stud set 年级 = '2026'");
    db.addCourse("C01", "数学", 4);
    db.addScore("1001", "C01", 80, "2026-1");
    MessageRecorder boxes;
    // The recorder answers the saved-file box by asking to open the folder; set to false below to
    // decline.
    boxes.openFolder = true;
    QStringList opened;
    // The opener records the folder instead of starting a file manager; returning true reports
    // that the folder was opened.
    ExchangeUi::SetFolderOpener([&opened](const QString &folder) {
        opened << folder;
        return true;
    });
    // The guard restores the real opener on every way out of the test, including the early return
    // of a failed QCOMPARE.
    const auto forgetOpener = qScopeGuard([] { ExchangeUi::SetFolderOpener({}); });
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    Harness::Choose(main->findChild<QAction *>(window));
    QWidget *shown = nullptr;
    // Finds the window by its visible caption among top-level widgets; the last visible match
    // wins.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == caption)
            shown = top;
    }
    QVERIFY(shown);
    auto *grid = shown->findChild<DataGrid *>(QStringLiteral("DataGrid1"));
    QVERIFY(grid);

    QString suggested;
    // A name with a blank and Chinese characters, so the saved-file box has to show a native path
    // that is not plain ASCII.
    const QString file = db.folder() + QStringLiteral("/导出 结果.xlsx");
    ExchangeUi::SetChooser([&suggested, file](ExchangeUi::Purpose, const QString &name) {
        suggested = name;
        return file;
    });
    // Read before the export, since the suggested name carries the day in yyyyMMdd form.
    const QDate day = QDate::currentDate();
    const auto menu = DataMenu::GridMenu(grid, QPoint(5, 5));
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("导出到 Excel…"))
            action->trigger();
    }
    // The suggested name is the window caption, a hyphen, the eight-digit day and .xlsx.
    QCOMPARE(suggested, caption + u'-' + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".xlsx"));
    // The sheet name is written as an attribute of the workbook part, so finding name="<sheet>"
    // there shows the workbook names its sheet.
    QVERIFY(ReadZipPart(file, "xl/workbook.xml").contains(QStringLiteral("name=\"%1\"").arg(sheet).toUtf8()));
    // Built from the grid's own headings in order, so the expectation follows whatever columns the
    // window shows: true only for the headings listed in numbers.
    QList<bool> expected;
    for (const QString &heading : Harness::GridHeadings(grid))
        expected << numbers.contains(heading);
    // Row 2 holds the first data row, whose cell types show how each column was written.
    QCOMPARE(NumberCellsOfFirstRow(ReadZipPart(file, "xl/worksheets/sheet1.xml"), int(expected.size())), expected);
    // A single box: the export reports once and raises no warning next to it.
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages[0].kind, MsgBox::Kind::FileSaved);
    QCOMPARE(boxes.messages[0].title, QStringLiteral("提示"));
    QVERIFY2(boxes.lastText().contains(QDir::toNativeSeparators(file)), qPrintable(boxes.lastText()));
    // The opener got the folder of the file, not the file itself.
    QCOMPARE(opened, QStringList{QFileInfo(file).absolutePath()});

    // Without 打开所在文件夹 nothing is opened.
    boxes.openFolder = false;
    opened.clear();
    // Exports the same grid again straight through DataMenu, without the menu. The box is still
    // FileSaved, but since the recorder declines this time, the opener list stays empty.
    DataMenu::ExportRows(shown, *grid->model(), false, sheet);
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::FileSaved);
    QCOMPARE(opened, QStringList());

    // A desktop with nothing to open a folder: the box says so and names it.
    boxes.openFolder = true;
    boxes.clear();
    // An opener that fails makes the export show a second box, Information rather than a warning,
    // naming the folder in native separators so it can be found by hand.
    ExchangeUi::SetFolderOpener([](const QString &) { return false; });
    DataMenu::ExportRows(shown, *grid->model(), false, sheet);
    QCOMPARE(boxes.messages.size(), 2);
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::Information);
    QVERIFY2(boxes.lastText().contains(QDir::toNativeSeparators(QFileInfo(file).absolutePath())), qPrintable(boxes.lastText()));
}

// Saves one student's transcript from the transcript dialog and expects a notice, not a warning,
// that begins 成绩单已保存; a student number with no student then gives a warning.
void ExchangeTest::savedTranscriptIsANotice()
{
    TestDatabase db;
    db.addStudent("1001", "张三", "一班");
    const QString file = db.folder() + QStringLiteral("/成绩单.pdf");
    ExchangeUi::SetChooser([file](ExchangeUi::Purpose, const QString &) { return file; });
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    // dycjd_m54 is the transcript entry of the main menu; Open returns the dialog it shows.
    auto *dialog = Harness::Open<TranscriptDialog>(main->findChild<QAction *>(QStringLiteral("dycjd_m54")));
    QVERIFY(dialog);
    Harness::Type(dialog->ui.Text1, "1001");
    Harness::Click(dialog->ui.Command1);
    // The chooser's path is where the PDF must appear.
    QVERIFY(QFile::exists(file));
    QCOMPARE(boxes.messages.size(), 1);
    QVERIFY2(boxes.lastText().startsWith(QStringLiteral("成绩单已保存")), qPrintable(boxes.lastText()));
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::Information);
    QCOMPARE(boxes.messages.last().title, QStringLiteral("提示"));
    // A refusal stays a warning.
    Harness::Type(dialog->ui.Text1, "9999");
    Harness::Click(dialog->ui.Command1);
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::Warning);
}

// The same two rows in several encodings. The text has CRLF line ends, a key with a leading zero
// and a quoted field holding a comma, so each read has to keep all three.
void ExchangeTest::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");   // "" when the file is read
    // The quoted "软件,工程" is one field; a reader splitting on every comma would make a fourth
    // column out of it.
    const QByteArray text = Utf8("学号,姓名,班级\r\n0101,张三丰,计算机2101\r\n0102,欧阳娜娜,\"软件,工程\"\r\n");
    QStringEncoder gb("GB18030");
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + text << QString();
    QTest::newRow("utf-8") << text << QString();
    // The UTF-8 text re-encoded as GB18030, which a spreadsheet on a Chinese system commonly
    // writes; it must import the same as UTF-8.
    QTest::newRow("gb18030") << QByteArray(gb.encode(QString::fromUtf8(text))) << QString();
    // Bytes that are neither valid UTF-8 nor the Chinese encoding are refused, not guessed at.
    QTest::newRow("latin-1 is neither") << QByteArray("学号,姓名\n1,Jos\xE9\xFF\n") << QStringLiteral("文字编码");
    // A UTF-16 file is refused with a message that names UTF-16.
    QTest::newRow("utf-16") << QByteArray("\xFF\xFE\x66\x5B", 4) << QStringLiteral("UTF-16");
}

// Runs the tool's import on each encoding. A refused file ends with exit code 1, a message holding
// the expected words and no student written.
void ExchangeTest::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/students.csv");
    WriteFile(file, bytes);
    const Command command = RunCommand(QStringLiteral("import"), {"students", file, db.target()});
    if (!refusal.isEmpty()) {
        QCOMPARE(command.code, 1);
        QVERIFY2(command.out.contains(refusal), qPrintable(command.out));
        QCOMPARE(db.count("stud"), 0);
        return;
    }
    QCOMPARE(command.code, 0);
    // The zero of 0101 and the comma inside 软件,工程 both survive.
    QCOMPARE(db.rows("select 学号, 姓名, 班级 from stud order by 学号"),
             (QList<QStringList>{{"0101", "张三丰", "计算机2101"}, {"0102", "欧阳娜娜", "软件,工程"}}));
}

// Builds a workbook with libxlsxwriter so the cells carry real spreadsheet types, then imports it
// through the tool.
void ExchangeTest::excelCellsAsTheyAreShown()
{
    // Keys Excel stored as numbers keep their digits, text keys their zeros;
    // a formula's stored result is used as it is, never worked out again.
    TestDatabase db;
    db.addCourse("C01", "数学", 4);
    const QString file = db.folder() + QStringLiteral("/students.xlsx");
    // A null sheet name takes libxlsxwriter's default one; the import reads the first sheet
    // whatever its name.
    lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    const char *headings[] = {"学号", "姓名", "班级", "年级"};
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), headings[c], nullptr);
    // A numeric cell: the import must store "2021001", with no decimal part or exponent.
    worksheet_write_number(sheet, 1, 0, 2021001, nullptr);
    worksheet_write_string(sheet, 1, 1, "张三", nullptr);
    worksheet_write_string(sheet, 2, 0, "000123", nullptr);
    worksheet_write_string(sheet, 2, 1, "李四", nullptr);
    worksheet_write_formula_str(sheet, 2, 2, "=\"计算机\"&\"2101\"", nullptr, "计算机2101");
    // The stored result 9999 differs from what the formula computes, so a reader that evaluated
    // formulas would store another grade than the one the test expects.
    worksheet_write_formula_num(sheet, 2, 3, "=2000+21", nullptr, 9999);   // a stale result stays as stored
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);

    // Exit code 0 from the tool means both rows were written.
    QCOMPARE(RunCommand(QStringLiteral("import"), {"students", file, db.target()}).code, 0);
    // Text order puts "000123" before "2021001". The second student had no class or grade cells,
    // so both are empty strings.
    QCOMPARE(db.rows("select 学号, 姓名, 班级, 年级 from stud order by 学号"),
             (QList<QStringList>{{"000123", "李四", "计算机2101", "9999"}, {"2021001", "张三", "", ""}}));
}

namespace {

// Rows made up for an export: the given ones, then `more` plain rows.
class MadeRows : public ExportSource {
public:
    // Takes the given rows and the number of generated rows to add after them.
    MadeRows(QList<QStringList> rows, int more) : rows_(std::move(rows)), more_(more) {}
    QStringList headings() const override { return {"学号", "姓名", "分数"}; }
    // Row count is given plus generated rows; with one given row and 500000 more it is 500001.
    qint64 rowCount() const override { return rows_.size() + more_; }
    // Serves a given row from the list, and makes up any later row from its index so half a
    // million rows need no memory.
    QString cell(qint64 row, int column) const override
    {
        if (row < rows_.size())
            return rows_.at(int(row)).at(column);
        // A generated row r holds key 3000000 + r, name 学生r and score r % 101, which runs from 0
        // to 100. Row 5 gives "3000005", "学生5", "5". Indexes count the given rows too, so the
        // first generated key is 3000000 plus their number.
        return column == 0 ? QString::number(3000000 + row) : column == 1 ? QStringLiteral("学生%1").arg(row)
                                                                          : QString::number(row % 101);
    }

private:
    QList<QStringList> rows_;
    int more_;
};

} // namespace

// Rows to export and a count of plain rows to add after them.
void ExchangeTest::exportedWorkbookReadsBack_data()
{
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<int>("more");   // plain rows after them: a sheet of many packed pieces
    QTest::newRow("keys keep their zeros, numbers stay numbers")
        << QList<QStringList>{{"000123", "张三", "85"}, {"1002", "李四", "90.5"}, {"1003", "王五", "0.1"}} << 0;
    // A gap must leave the next cell in its own column: a writer that drops empty cells without
    // naming the next cell's place would shift it left.
    QTest::newRow("empty cells keep the next cell in its column")
        << QList<QStringList>{{"1001", "", "85"}, {"", "无学号", ""}, {"1003", "", ""}} << 0;
    // XML's special characters, leading and trailing blanks, and characters outside the BMP that
    // UTF-16 stores as surrogate pairs.
    QTest::newRow("XML's own characters, blanks at the ends, beyond the BMP")
        << QList<QStringList>{{"1001", "A&B<C>\"'", "1"}, {"1002", " 李 四 ", "2"}, {"1003", "𠀀𪚥", "3"}} << 0;
    // A text value in the score column has to export and come back as text, not be dropped or
    // turned into zero.
    QTest::newRow("a number column holding text")
        << QList<QStringList>{{"1001", "甲", "缺考"}} << 0;
    QTest::newRow("half a million rows") << QList<QStringList>{{"000001", "第一", "100"}} << 500000;
}

// Exports the made-up rows to a workbook, checks that the zip is sound and the sheet name escaped,
// then reads the file back through the import's reader and compares cells.
void ExchangeTest::exportedWorkbookReadsBack()
{
    QFETCH(QList<QStringList>, rows);
    QFETCH(int, more);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("导出.xlsx"));
    const MadeRows source(rows, more);
    // The sheet name holds "&", so the workbook part has to escape it.
    ExportXlsx(source, file, {}, QStringLiteral("成绩&信息"));

    // A sound zip (libzip checks every part's size and checksum as it reads).
    int error = 0;
    // ZIP_CHECKCONS makes opening fail on an archive whose directory and entries disagree; on
    // failure the libzip error code is printed.
    zip_t *zip = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    QVERIFY2(zip, qPrintable(QString::number(error)));
    zip_discard(zip);
    // "&" in the sheet name is written as "&amp;" in the XML.
    QVERIFY(ReadZipPart(file, "xl/workbook.xml").contains("name=\"成绩&amp;信息\""));

    // The same reader the import uses, so this shows an export can be imported again.
    const Sheet sheet = ReadSheet(file);
    QCOMPARE(sheet.headings, source.headings());
    QCOMPARE(qint64(sheet.rowCount()), source.rowCount());
    // An import reads a cell without the blanks at its ends; the sheet keeps them.
    for (std::size_t r = 0; r < sheet.rowCount(); r += (r < 100 ? 1 : 9973)) {
        for (int c = 0; c < 3; ++c)
            QCOMPARE(sheet.cell(r, c).toString(), source.cell(qint64(r), c).trimmed());
    }
    // The preserve attribute is what keeps the blanks at the ends of " 李 四 " in a spreadsheet
    // program. Finding it in the sheet part means this export writes such text inline in the
    // sheet.
    if (rows.contains(QStringList{"1002", " 李 四 ", "2"}))
        QVERIFY(ReadZipPart(file, "xl/worksheets/sheet1.xml").contains("<t xml:space=\"preserve\"> 李 四 </t>"));
    // The stride can skip the last row, so it is checked on its own; comparing it untrimmed holds
    // because no last row in the data has blanks at its ends.
    QCOMPARE(sheet.cell(sheet.rowCount() - 1, 0).toString(), source.cell(source.rowCount() - 1, 0));
}

// Each row is a file body under the heading row of the kind's required columns, and the reasons
// its last row must be refused with.
void ExchangeTest::refusals_data()
{
    // The kind goes through QTest's table as an int and is cast back to ImportKind in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("rows");   // below the heading row the kind gives; the last one is checked
    QTest::addColumn<QString>("reason");
    const int students = int(ImportKind::Students), courses = int(ImportKind::Courses), scores = int(ImportKind::Scores);
    QTest::newRow("empty key") << students << ",张三" << "学号为空";
    // Row numbers count the heading as row 1, so the first and third data rows are rows 2 and 4.
    QTest::newRow("key twice in the file") << students << "9001,甲\n9002,乙\n9001,甲" << "学号在文件中重复（第 2 行与第 4 行）";
    QTest::newRow("empty required field") << students << "9001," << "姓名为空";
    // 65 characters, one over the 64 the reason names.
    QTest::newRow("too long for the column") << students << QStringLiteral("9001,") + QString(65, u'名') << "姓名超过 64 个字符";
    QTest::newRow("credits not a number") << courses << "C09,物理,三" << "学分“三”不是数字";
    QTest::newRow("score not a number") << scores << "1001,C01,8O,2021-1" << "分数“8O”不是数字";
    QTest::newRow("score above 100") << scores << "1001,C01,850,2021-1" << "分数应在 0 到 100 之间";
    QTest::newRow("score below 0") << scores << "1001,C01,-0.5,2021-1" << "分数应在 0 到 100 之间";
    // The NUL sits inside the key, which a const char* alone could not carry.
    QTest::newRow("NUL in the key") << students << QString("90") + QChar(0) + "01,甲" << "学号含有控制字符或不可见字符";
    QTest::newRow("zero-width space in the key") << students << QString("9001\u200B,甲") << "学号含有控制字符或不可见字符";
    QTest::newRow("control in the name") << students << QString("9001,甲\u0007") << "姓名含有控制字符或不可见字符";
    QTest::newRow("format character in a course name") << courses << QString("C09,物\u2066理,3") << "课程名称含有控制字符或不可见字符";
    // Beyond the Basic Multilingual Plane: a language tag and the tag that cancels it.
    QTest::newRow("tag characters in the name")
        << students << QString("9001,甲") + QChar(0xDB40) + QChar(0xDC01) + QChar(0xDB40) + QChar(0xDC7F) << "姓名含有控制字符或不可见字符";
    QTest::newRow("line separator in the name") << students << QString("9001,甲\u2028乙") << "姓名含有控制字符或不可见字符";
    QTest::newRow("paragraph separator in a course name") << courses << QString("C09,物\u2029理,3") << "课程名称含有控制字符或不可见字符";
    // 1e400 parses as a number but exceeds a double, so it is refused as out of range rather than
    // as not a number.
    QTest::newRow("credits beyond a double") << courses << "C09,物理,1e400" << "学分“1e400”超出范围";
    QTest::newRow("credits negative") << courses << "C09,物理,-2" << "学分“-2”不能为负数";
    QTest::newRow("score beyond a double") << scores << "1001,C01,-1e400,2021-1" << "分数“-1e400”超出范围";
    QTest::newRow("unknown student") << scores << "7777,C01,80,2021-1" << "学号 7777 的学生不存在";
    QTest::newRow("unknown course") << scores << "1001,C77,80,2021-1" << "课程编号 C77 的课程不存在";
    // Every cell of a refused row is looked at: the file is mended once.
    QTest::newRow("two faults in a row") << students << QString("9001\a,") << "学号含有控制字符或不可见字符；姓名为空";
    QTest::newRow("three faults in a row")
        << courses << QString("C09\u200B,,三") << "课程编号含有控制字符或不可见字符；课程名称为空；学分“三”不是数字";
}

// Writes a CSV whose headings are exactly the kind's required columns, plans it against a database
// holding student 1001 and course C01, and checks the last row's fate and reasons.
void ExchangeTest::refusals()
{
    QFETCH(int, kind);
    QFETCH(QString, rows);
    QFETCH(QString, reason);
    TestDatabase db;
    // Score rows name 1001 and C01, so these references have to exist for the only refusal to be
    // the fault under test.
    db.addStudent("1001", "甲");
    db.addCourse("C01", "数学", 4);
    const ImportKind importKind = ImportKind(kind);
    QStringList headings;
    // The headings come in ImportTableOf's order, so each data row lists its values in that order:
    // for scores, 学号, 课程编号, 分数, 开课学期.
    for (const ImportColumn &column : ImportTableOf(importKind).columns) {
        if (column.required)
            headings << column.name;
    }
    const QString file = db.folder() + QStringLiteral("/rows.csv");
    WriteFile(file, (headings.join(u',') + QStringLiteral("\n") + rows + QStringLiteral("\n")).toUtf8());
    const ImportPlan plan = ImportPlan::Make(importKind, ReadSheet(file), OpenFile(db.target()));
    const std::size_t last = plan.rowCount() - 1;
    // rows has no trailing line break and one is added when writing, so its data rows are its line
    // breaks plus one.
    QCOMPARE(plan.rowCount(), std::size_t(rows.count(u'\n') + 1));
    QCOMPARE(plan.fate(last), Fate::Refused);
    QCOMPARE(plan.reason(last), reason);
    // Nothing in these files matches a stored row, so every row is either New or Refused.
    QCOMPARE(plan.count(Fate::Refused) + plan.count(Fate::New), plan.rowCount());
}

// Spellings of a number that the preview accepts, and the value each must be stored as.
void ExchangeTest::previewedNumbersAreWritten_data()
{
    QTest::addColumn<QString>("credits");
    QTest::addColumn<QString>("stored");
    QTest::newRow("exponent") << "1e1" << "10";
    QTest::newRow("plus sign") << "+2.5" << "2.5";
    QTest::newRow("no leading digit") << ".5" << "0.5";
    QTest::newRow("negative exponent") << "25E-1" << "2.5";
    QTest::newRow("zero") << "0" << "0";
}

// What the preview lets through, the write stores: the two use one check.
void ExchangeTest::previewedNumbersAreWritten()
{
    QFETCH(QString, credits);
    QFETCH(QString, stored);
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/courses.csv");
    WriteFile(file, Utf8("课程编号,课程名称,学分\nC1,物理,") + credits.toUtf8() + "\n");
    const auto connection = OpenFile(db.target());
    const ImportPlan plan = ImportPlan::Make(ImportKind::Courses, ReadSheet(file), connection);
    QCOMPARE(plan.count(Fate::New), std::size_t(1));
    // The write runs in a tool session like RunCommand's, not under a logged-in user.
    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    QCOMPARE(WriteImport(plan, *connection, false).added, std::size_t(1));
    // Compared as doubles, so "10" and "10.0" both match however the engine returns the value.
    QCOMPARE(db.scalar("select 学分 from course").toDouble(), stored.toDouble());
}

// A key (学号 and 课程编号) found three times in one file refuses all three rows, even the one equal to
// the stored score. The same key alone is Same or Differs against the stored row.
void ExchangeTest::duplicateKeyRefusesBothRows()
{
    TestDatabase db;
    db.addStudent("1001", "甲");
    db.addCourse("C01", "数学", 4);
    db.addScore("1001", "C01", 70, "2021-1");
    const QString file = db.folder() + QStringLiteral("/scores.csv");
    // Columns out of the usual order and an extra 备注 column, so columns must be matched by
    // heading, not position, and the unknown one reported and left out.
    WriteFile(file, Utf8("开课学期,分数,课程编号,学号,备注\n2021-1,70,C01,1001,\n2021-1,88,C01,1001,\n2021-1,70.0,C01,1001,x\n"));
    const ImportPlan plan = ImportPlan::Make(ImportKind::Scores, ReadSheet(file), OpenFile(db.target()));
    QCOMPARE(plan.ignoredHeadings(), QStringList{"备注"});
    QCOMPARE(plan.count(Fate::Refused), std::size_t(3));
    // The row at index 1, sheet row 3, names the first two rows that share its key.
    QCOMPARE(plan.reason(1), QStringLiteral("学号和课程编号在文件中重复（第 2 行与第 3 行）"));

    // Alone, the same key is the same row (70.0 is 70), or a changed one.
    WriteFile(file, Utf8("学号,课程编号,分数,开课学期\n1001,C01,70.0,2021-1\n"));
    // 70.0 and the stored 70 are the same number, so the row is Same, not Differs.
    QCOMPARE(ImportPlan::Make(ImportKind::Scores, ReadSheet(file), OpenFile(db.target())).fate(0), Fate::Same);
    WriteFile(file, Utf8("学号,课程编号,分数,开课学期\n1001,C01,91,2021-1\n"));
    const ImportPlan changed = ImportPlan::Make(ImportKind::Scores, ReadSheet(file), OpenFile(db.target()));
    QCOMPARE(changed.fate(0), Fate::Differs);
    // storedValues gives the row as the database holds it, in the plan's column order, so the
    // preview can show old next to new.
    QCOMPARE(changed.storedValues(0), (QStringList{"1001", "C01", "70", "2021-1"}));
}

// Files made to break or exhaust a reader, each with words its refusal must contain.
void ExchangeTest::hostileFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("renamed text file") << "renamed.xlsx" << "不是一个有效的 Excel";
    QTest::newRow("zip bomb") << "bomb.xlsx" << "解压后超过";
    QTest::newRow("malformed xml") << "malformed.xlsx" << "XML 格式错误";
    QTest::newRow("document type with entities") << "doctype.xlsx" << "不允许文档类型声明";
    QTest::newRow("unknown entity") << "entity.xlsx" << "未知的实体引用";
    QTest::newRow("10 MB cell in a workbook") << "bigcell.xlsx" << "过长";
    QTest::newRow("10 MB cell in a csv") << "bigcell.csv" << "过长";
    QTest::newRow("bare quote") << "quote.csv" << "单独的引号";
    QTest::newRow("unclosed quote") << "unclosed.csv" << "引号没有结束";
    QTest::newRow("entities in the shared strings") << "sharedentities.xlsx" << "sharedStrings.xml 含有文档类型声明（DTD）";
    QTest::newRow("entities in the workbook part") << "workbookentities.xlsx" << "workbook.xml 含有文档类型声明（DTD）";
    QTest::newRow("CDATA sections adding up") << "cdata.xlsx" << "过长";
    QTest::newRow("50,000 headings in a csv") << "wide.csv" << "超过 256 列的上限";
    QTest::newRow("shared strings no cell can use") << "emptystrings.xlsx" << "多于工作表所能引用";
}

// Builds each file, expects ReadSheet to throw a FileError whose message holds the refusal, then
// expects the tool's import to exit 1 without writing a student.
void ExchangeTest::hostileFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    TestDatabase db;
    const QString file = db.folder() + u'/' + name;
    // The heading cells every built sheet starts with. The sheetData element it opens is closed by
    // the text each case appends.
    const QByteArray heading = "<sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>学号</t></is></c>"
                               "<c t=\"inlineStr\"><is><t>姓名</t></is></c></row>";
    if (name == QLatin1String("renamed.xlsx")) {
        WriteFile(file, Utf8("学号,姓名\n1,甲\n"));
    } else if (name == QLatin1String("bomb.xlsx")) {
        // Well-formed rows that pack into almost nothing and unpack past the limit.
        QByteArray rows = heading;
        const QByteArray row = "<row><c t=\"inlineStr\"><is><t>1</t></is></c></row>";
        while (rows.size() < (3 << 20))
            rows += row;
        WriteWorkbook(file, "<worksheet>" + rows + "</sheetData></worksheet>");
    } else if (name == QLatin1String("doctype.xlsx")) {
        // The declaration alone must be refused, before any entity is expanded.
        WriteWorkbook(file, "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><worksheet>"
                                + heading + "</sheetData></worksheet>");
    } else if (name == QLatin1String("entity.xlsx")) {
        // &b; is never declared in this part, so a reader must stop at it instead of taking it as
        // text.
        WriteWorkbook(file, "<worksheet>" + heading + "<row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData></worksheet>");
    } else if (name == QLatin1String("malformed.xlsx")) {
        // <v> is never closed, so the XML is not well-formed.
        WriteWorkbook(file, "<worksheet>" + heading + "<row><c><v>1</c></row></sheetData></worksheet>");
    } else if (name == QLatin1String("bigcell.xlsx")) {
        // One cell of 10 MiB (10 << 20 bytes).
        WriteWorkbook(file, "<worksheet>" + heading + "<row><c t=\"inlineStr\"><is><t>" + QByteArray(10 << 20, 'x')
                                + "</t></is></c></row></sheetData></worksheet>");
    } else if (name == QLatin1String("bigcell.csv")) {
        WriteFile(file, "学号,姓名\n1," + QByteArray(10 << 20, 'x') + "\n");
    } else if (name == QLatin1String("quote.csv")) {
        WriteFile(file, Utf8("学号,姓名\n1,张\"三\n"));
    } else if (name.endsWith(QLatin1String("entities.xlsx"))) {
        // A few bytes that a reader expanding entities turns into gigabytes.
        QByteArray laughs = "<!DOCTYPE x [<!ENTITY a0 \"laugh\">";
        // a0 is five bytes and each later entity is ten references to the one before, so a9
        // expands to 10^9 copies, about 5 GB.
        for (int i = 1; i < 10; ++i)
            laughs += QString("<!ENTITY a%1 \"%2\">").arg(i).arg(QString("&a%1;").arg(i - 1).repeated(10)).toUtf8();
        laughs += "]>";
        // The same entities go into the shared strings part or into the workbook part, so both
        // parts must refuse a DTD.
        const bool shared = name.startsWith(QLatin1String("shared"));
        WriteZip(file, {{QStringLiteral("xl/workbook.xml"),
                         (shared ? QByteArray() : laughs) + "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>"},
                        {QStringLiteral("xl/sharedStrings.xml"),
                         shared ? laughs + "<sst><si><t>&a9;</t></si></sst>" : QByteArray("<sst><si><t>甲</t></si></sst>")},
                        {QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet>" + heading + "</sheetData></worksheet>"}});
    } else if (name == QLatin1String("cdata.xlsx")) {
        QByteArray sections;
        // 300 sections of 1000 bytes each, 300,000 in all. The cell's length has to be counted
        // over all sections added together.
        for (int i = 0; i < 300; ++i)
            sections += "<![CDATA[" + QByteArray(1000, 'x') + "]]>";
        WriteWorkbook(file, "<worksheet>" + heading + "<row><c t=\"inlineStr\"><is><t>" + sections
                                + "</t></is></c></row></sheetData></worksheet>");
    } else if (name == QLatin1String("wide.csv")) {
        QByteArray headings = Utf8("学号,姓名");
        // 50,002 headings against the 256-column limit in the refusal.
        for (int i = 0; i < 50000; ++i)
            headings += ",列" + QByteArray::number(i);
        WriteFile(file, headings + "\n" + Utf8("1,甲\n"));
    } else if (name == QLatin1String("emptystrings.xlsx")) {
        QByteArray strings = "<sst>";
        // 200,000 empty strings in the shared table, while the sheet has only inline heading cells
        // and so can use none of them.
        for (int i = 0; i < 200000; ++i)
            strings += "<si/>";
        WriteZip(file, {{QStringLiteral("xl/workbook.xml"), "<workbook><sheets><sheet name=\"S\"/></sheets></workbook>"},
                        {QStringLiteral("xl/sharedStrings.xml"), strings + "</sst>"},
                        {QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet>" + heading + "</sheetData></worksheet>"}});
    } else {
        // The quote before 张三 is never closed, so the rest of the file would become one field.
        WriteFile(file, Utf8("学号,姓名\n1,\"张三\n2,李四\n"));
    }
    ReadLimits limits;
    if (name == QLatin1String("bomb.xlsx"))
        limits.maxInflatedBytes = 1 << 20;   // the same check as the real limit, on a file a test can make quickly
    try {
        ReadSheet(file, {}, {}, limits);
        // Reached only when ReadSheet returned, which means the file was accepted.
        QFAIL("the file was read");
    } catch (const FileError &error) {
        QVERIFY2(error.message().contains(refusal), qPrintable(error.message()));
    }
    if (name != QLatin1String("bomb.xlsx")) {   // the command line reads with the real limits
        const Command command = RunCommand(QStringLiteral("import"), {"students", file, db.target()});
        QCOMPARE(command.code, 1);
        QCOMPARE(db.count("stud"), 0);
    }
}

// A course file without 课程名称 must be refused as a whole, with a message that begins by naming that
// column.
void ExchangeTest::missingColumnIsNamed()
{
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/courses.csv");
    WriteFile(file, Utf8("课程编号,学分\nC01,3\n"));
    try {
        ImportPlan::Make(ImportKind::Courses, ReadSheet(file), OpenFile(db.target()));
        QFAIL("a file without 课程名称 was taken");
    } catch (const FileError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("文件缺少必需的列：课程名称")), qPrintable(error.message()));
    }
}

// A cancel in the middle of a large import rolls back every row and every audit record; a full
// write afterwards adds all 50,000 rows with one audit record each.
void ExchangeTest::cancelWritesNothing()
{
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/students.csv");
    QByteArray text = "学号,姓名\n";
    // Keys 100000 to 149999, so no two rows clash and all are New.
    for (int i = 0; i < 50000; ++i)
        text += QByteArray::number(100000 + i) + ",某\n";
    WriteFile(file, text);
    const auto connection = OpenFile(db.target());
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file), connection);
    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    int calls = 0;
    // The callback returns true twice and false on its third call; WriteImport then throws
    // Cancelled.
    QVERIFY_THROWS_EXCEPTION(Cancelled, WriteImport(plan, *connection, false, [&calls](qint64, qint64) {
        return ++calls < 3;   // 取消 after some rows were written in the transaction
    }));
    // Rows written before the cancel are gone too, so the import ran in one transaction.
    QCOMPARE(db.count("stud"), 0);
    QCOMPARE(db.count("audit"), 0);
    QCOMPARE(WriteImport(plan, *connection, false).added, std::size_t(50000));
    QCOMPARE(db.count("audit"), 50000);
}

// A key that became taken between preview and write makes the whole write fail, with no partial
// rows and no audit.
void ExchangeTest::keyTakenSinceThePreviewWritesNothing()
{
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/students.csv");
    WriteFile(file, "学号,姓名\n3001,甲\n3002,乙\n3003,丙\n");
    const auto connection = OpenFile(db.target());
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file), connection);
    QCOMPARE(plan.count(Fate::New), std::size_t(3));
    // Another desk adds the second student between the preview and the write.
    db.addStudent("3002", "别人");
    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    try {
        WriteImport(plan, *connection, false);
        QFAIL("the import wrote over a key taken meanwhile");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Duplicate);
        // The message names the sheet row of the clash.
        QCOMPARE(error.message(), QStringLiteral("第 3 行：该记录已经存在，未保存。"));
    }
    // Only the other desk's row is there; 3001 and 3003, which could have been written, were not.
    QCOMPARE(db.rows("select 学号, 姓名 from stud order by 学号"), QList<QStringList>({{"3002", "别人"}}));
    QCOMPARE(db.count("audit"), 0);
}

// The import reports once its rows are safe in the file's log; the copy
// into the file itself waits for the connection's release.
void ExchangeTest::importIsSavedBeforeItsLogIsCopied()
{
    // Only a database file has a write-ahead log beside it, so a server run skips this.
    SKIP_ON_SERVER("about a file's log");
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/students.csv");
    WriteFile(file, "学号,姓名\n3001,甲\n3002,乙\n");
    auto connection = OpenFile(db.target());
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file), connection);
    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    WriteImport(plan, *connection, false);
    const QList<QStringList> imported{{"3001", "甲"}, {"3002", "乙"}};
    // A second connection sees the rows as soon as WriteImport returns, before anything is copied
    // into the main file.
    QCOMPARE(db.rows("select 学号, 姓名 from stud order by 学号"), imported);   // another connection reads them

    // What a crash at this moment leaves behind: the file and its log.
    const auto rowsOfCopy = [&db](const QString &name, bool withLog) {
        const QString copy = db.folder() + u'/' + name;
        QFile::copy(db.path(), copy);
        if (withLog)
            QFile::copy(db.path() + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
        QList<QStringList> rows;
        {
            const auto opened = OpenFile(copy);
            QSqlQuery query(opened->database());
            ExecOrThrow(query, QStringLiteral("select 学号, 姓名 from stud order by 学号"));
            while (query.next())
                rows << QStringList{query.value(0).toString(), query.value(1).toString()};
        }
        return rows;
    };
    // The file with its log holds the rows, so they were safe at the moment WriteImport returned.
    QCOMPARE(rowsOfCopy(QStringLiteral("crashed.mdb"), true), imported);
    const auto desk = OpenFile(db.target());   // the file stays open elsewhere, so closing alone would not copy
    connection.reset();
    // Without the log the copy still holds both rows, so releasing the import's connection copied
    // the log into the file even while another connection kept it open.
    QCOMPARE(rowsOfCopy(QStringLiteral("released.mdb"), false), imported);   // the file alone holds them now
}

// Three ways another desk can change the second row between the preview and the write.
void ExchangeTest::rowChangedSinceThePreviewWritesNothing_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("deleted") << "DELETE FROM stud WHERE 学号 = '3002'";
    QTest::newRow("renamed") << "UPDATE stud SET 姓名 = '别人' WHERE 学号 = '3002'";
    QTest::newRow("class changed") << "UPDATE stud SET 班级 = '三班' WHERE 学号 = '3002'";
}

// Plans two Differs rows and one New row, changes the second stored row behind the plan, and
// expects the write with updates to throw ImportConflict while leaving the table as the other desk
// left it.
void ExchangeTest::rowChangedSinceThePreviewWritesNothing()
{
    QFETCH(QString, meanwhile);
    TestDatabase db;
    db.addStudent("3001", "甲", "一班");
    db.addStudent("3002", "乙", "一班");
    const QString file = db.folder() + QStringLiteral("/students.csv");
    WriteFile(file, Utf8("学号,姓名,班级\n3001,甲,二班\n3002,乙,二班\n3003,丙,二班\n"));
    const auto connection = OpenFile(db.target());
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file), connection);
    QCOMPARE(plan.count(Fate::Differs), std::size_t(2));
    // Taken before the change so the test can show the change took effect and was the only one.
    const QList<QStringList> before = db.rows("select * from stud order by 学号");
    // Another desk changes or deletes the second row between the preview and the write.
    db.exec(meanwhile);
    const QList<QStringList> changed = db.rows("select * from stud order by 学号");
    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    try {
        // true asks for Differs rows to be updated; the conflict has to stop the new row 3003 too.
        WriteImport(plan, *connection, true);
        QFAIL("the import wrote over a row changed since its preview");
    } catch (const ImportConflict &conflict) {
        QCOMPARE(conflict.kind(), DbError::Kind::Conflict);
        // rows() lists sheet rows, and the conflict is on sheet row 3 only.
        QCOMPARE(conflict.rows(), QList<quint32>{3});
        QVERIFY2(conflict.message().startsWith(QStringLiteral("第 3 行：")), qPrintable(conflict.message()));
    }
    QCOMPARE(db.rows("select * from stud order by 学号"), changed);
    QVERIFY(changed != before);
    QCOMPARE(db.count("audit"), 0);
}

// An updated score is written, and the audit records the old value, 85.5, and the new one, 90.5.
void ExchangeTest::updateRecordsTheStoredRow()
{
    TestDatabase db;
    db.addCourse("C1", "高等数学", 4);
    db.addStudent("3001", "甲", "一班");
    db.addScore("3001", "C1", 85.5, "2021-2022-1");
    const QString file = db.folder() + QStringLiteral("/scores.csv");
    WriteFile(file, Utf8("学号,课程编号,分数,开课学期\n3001,C1,90.5,2021-2022-1\n"));
    const auto connection = OpenFile(db.target());
    const ImportPlan plan = ImportPlan::Make(ImportKind::Scores, ReadSheet(file), connection);
    QCOMPARE(plan.fate(0), Fate::Differs);
    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    // The numbers read by the preview still match as the engine stores them.
    QCOMPARE(WriteImport(plan, *connection, true).updated, std::size_t(1));
    // The stored score reads back as "90.5", not a longer binary expansion of it.
    QCOMPARE(db.rows("select 分数 from score"), QList<QStringList>{{"90.5"}});
    const QString old = db.scalar("select 原值 from audit").toString();
    QVERIFY2(old.contains(QStringLiteral("85.5")), qPrintable(old));
    QVERIFY(db.scalar("select 新值 from audit").toString().contains(QStringLiteral("90.5")));
}

// Another desk renames 1002 after the preview is shown. 导入 with updates then fails, and the
// preview comes back, this time showing the stored name and the conflict note for that row.
void ExchangeTest::previewWindowShowsConflictsAgain()
{
    TestDatabase db;
    db.addStudent("1001", "甲", "一班");
    db.addStudent("1002", "乙", "一班");
    const QString file = db.folder() + QStringLiteral("/students.csv");
    WriteFile(file, Utf8("学号,姓名,班级\n1001,甲,二班\n1002,乙,二班\n"));
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ExchangeUi::SetChooser([file](ExchangeUi::Purpose, const QString &) { return file; });
    QStringList second;
    // The first answer changes the row, picks updates with Option2, arranges the answer for the
    // second preview, then clicks 导入.
    WhenPreviewShown([&db, &second](ImportPreview *preview) {
        db.exec("UPDATE stud SET 姓名 = '别人' WHERE 学号 = '1002'");   // another desk, after the preview
        Harness::Click(preview->ui.Option2);
        // Registered before Command1 is clicked, so its timer is already running when the second
        // preview's modal loop starts.
        WhenPreviewShown([&second](ImportPreview *again) {
            QAbstractItemModel *model = again->ui.Grid1->model();
            for (int r = 0; r < model->rowCount(); ++r)
                second << model->data(model->index(r, 1)).toString() + u' ' + model->data(model->index(r, 3)).toString()
                              + u' ' + model->data(model->index(r, model->columnCount() - 1)).toString();
            // Command2 cancels the second preview, so nothing is written.
            Harness::Click(again->ui.Command2);
        });
        Harness::Click(preview->ui.Command1);
    });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("drxs_m51")));
    // 1001 differs only in class, so its name column shows 甲 unchanged; 1002 shows the name now
    // stored and the note.
    QCOMPARE(second, (QStringList{"不同 甲 ", QStringLiteral("不同 别人 → 乙 ") + ImportPreviewModel::ConflictNote()}));
    // A box somewhere names sheet row 3, the row of 1002.
    QVERIFY2(boxes.texts().join(u'|').contains(QStringLiteral("第 3 行：")), qPrintable(boxes.texts().join(u'|')));
    QCOMPARE(db.rows("select 学号, 姓名, 班级 from stud order by 学号"),
             (QList<QStringList>{{"1001", "甲", "一班"}, {"1002", "别人", "一班"}}));
    QCOMPARE(db.count("audit"), 0);
}

// What CsvField turns a cell into. A leading "=", "+", "-", "@" or tab gets a "'" in front;
// quotes, commas and line breaks make the field quoted, with inner quotes doubled.
void ExchangeTest::formulaGuard_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    QTest::newRow("equals") << "=1+1" << "'=1+1";
    QTest::newRow("plus") << "+86 138" << "'+86 138";
    QTest::newRow("minus") << "-2+3" << "'-2+3";
    QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
    QTest::newRow("tab") << "\t=1" << "'\t=1";
    // A carriage return gets the "'" and also has to be quoted, so both appear: "'\r=1" inside
    // quotes.
    QTest::newRow("carriage return") << "\r=1" << "\"'\r=1\"";
    // a,"b" becomes "a,""b""", quoted because of the comma, each inner quote doubled.
    QTest::newRow("comma and quote") << "a,\"b\"" << "\"a,\"\"b\"\"\"";
    QTest::newRow("plain") << "张三" << "张三";
}

void ExchangeTest::formulaGuard()
{
    QFETCH(QString, cell);
    QFETCH(QString, written);
    QCOMPARE(CsvField(cell), written);
}

// Imports through the preview window with updates chosen, then checks the grid's fates, the result
// box, the table and the audit trail; a second import cancelled in the preview writes nothing.
void ExchangeTest::previewWindowAddsAndUpdates()
{
    TestDatabase db;
    db.addStudent("1001", "甲", "一班");
    db.addStudent("1002", "乙", "一班");
    const QString file = db.folder() + QStringLiteral("/students.csv");
    // Four rows: 1001 matches the stored row, 1002 changes class, 1003 is new, and a row with no
    // key is refused.
    WriteFile(file, Utf8("学号,姓名,班级\n1001,甲,一班\n1002,乙,二班\n1003,丙,二班\n,丁,二班\n"));
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ExchangeUi::SetChooser([file](ExchangeUi::Purpose, const QString &) { return file; });
    QStringList fates;
    WhenPreviewShown([&fates](ImportPreview *preview) {
        QAbstractItemModel *model = preview->ui.Grid1->model();
        for (int r = 0; r < model->rowCount(); ++r)
            fates << model->data(model->index(r, 1)).toString() + u' ' + model->data(model->index(r, 4)).toString();
        // Option2 chooses updating the rows that differ; without it only new rows are written.
        Harness::Click(preview->ui.Option2);
        Harness::Click(preview->ui.Command1);
    });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("drxs_m51")));
    QCOMPARE(fates, (QStringList{"相同 一班", "不同 一班 → 二班", "新增 二班", "拒绝 二班"}));
    QCOMPARE(boxes.lastText(), QStringLiteral("导入完成：新增 1 行，更新 1 行。"));
    QCOMPARE(db.rows("select 学号, 班级 from stud order by 学号"),
             (QList<QStringList>{{"1001", "一班"}, {"1002", "二班"}, {"1003", "二班"}}));
    // A file records the file's columns; a server's triggers the row as stored, whole.
    const auto recorded = [](const QString &number, const QString &name, const QString &className) {
        return Harness::OnServer()
            ? QString(R"({"学号":"%1","姓名":"%2","性别":"","班级":"%3","年级":"","联系电话":""})").arg(number, name, className)
            : QString(R"({"学号":"%1","姓名":"%2","班级":"%3"})").arg(number, name, className);
    };
    // One 修改 record for 1002 with old and new values, and one 添加 record for 1003 with an empty old
    // value; the Same row leaves no record.
    QCOMPARE(db.rows("select 操作, 键, 原值, 新值 from audit order by 编号"),
             (QList<QStringList>{{"修改", "1002", recorded("1002", "乙", "一班"), recorded("1002", "乙", "二班")},
                                 {"添加", "1003", "", recorded("1003", "丙", "二班")}}));

    // 取消 in the preview writes nothing.
    WriteFile(file, Utf8("学号,姓名\n1004,戊\n"));
    // Command2 is the preview's cancel.
    WhenPreviewShown([](ImportPreview *preview) { Harness::Click(preview->ui.Command2); });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("drxs_m51")));
    QCOMPARE(db.count("stud"), 3);
}

// A student account sees the import, backup and restore entries disabled and the transcript entry
// enabled, and a direct WriteImport still throws DbError.
void ExchangeTest::importIsForAdministrators()
{
    TestDatabase db;
    db.addUser("stu", "123", "学生");
    MDIForm1 *main = Harness::LogIn("stu", "123");
    QVERIFY(main);
    // The three imports, backup and restore; each must exist and be disabled.
    for (const char *name : {"drxs_m51", "drkc_m52", "drcj_m53", "bfsjk_m55", "hfsjk_m56"}) {
        QAction *entry = main->findChild<QAction *>(QString::fromLatin1(name));
        QVERIFY2(entry && !entry->isEnabled(), name);
    }
    QVERIFY(main->findChild<QAction *>(QStringLiteral("dycjd_m54"))->isEnabled());

    // The data layer refuses the write whatever asks for it.
    const QString file = db.folder() + QStringLiteral("/students.csv");
    WriteFile(file, Utf8("学号,姓名\n1001,甲\n"));
    const auto connection = OpenFile(db.target());
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file), connection);
    QVERIFY_THROWS_EXCEPTION(DbError, WriteImport(plan, *connection, false));
    QCOMPARE(db.count("stud"), 0);
}

// Scores over 100 or below 0 are refused in the preview, while the bounds 0 and 100 are accepted.
void ExchangeTest::importRefusesScoresOutsideTheRange()
{
    TestDatabase db;
    for (const char *student : {"1001", "1002", "1003", "1004", "1005"})
        db.addStudent(student, "学生");
    db.addCourse("C01", "数学", 4);
    const QString file = db.folder() + QStringLiteral("/scores.csv");
    // 850 and 100.5 lie outside the range; 100 and 0 are its ends and must pass.
    WriteFile(file, Utf8("学号,课程编号,分数,开课学期\n1001,C01,850,2021-1\n1002,C01,100,2021-1\n"
                         "1003,C01,0,2021-1\n1004,C01,100.5,2021-1\n1005,C01,85,2021-1\n"));
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ExchangeUi::SetChooser([file](ExchangeUi::Purpose, const QString &) { return file; });
    QStringList fates;
    WhenPreviewShown([&fates](ImportPreview *preview) {
        QAbstractItemModel *model = preview->ui.Grid1->model();
        for (int r = 0; r < model->rowCount(); ++r)
            fates << model->data(model->index(r, 1)).toString() + u' '
                         + model->data(model->index(r, model->columnCount() - 1)).toString();
        // 导入 without Option2 writes the New rows only.
        Harness::Click(preview->ui.Command1);
    });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("drcj_m53")));
    QCOMPARE(fates, (QStringList{"拒绝 分数应在 0 到 100 之间", "新增 ", "新增 ", "拒绝 分数应在 0 到 100 之间", "新增 "}));
    QCOMPARE(boxes.lastText(), QStringLiteral("导入完成：新增 3 行，更新 0 行。"));
    // Text order of 学号, and the refused rows 1001 and 1004 are absent.
    QCOMPARE(db.rows("select 学号, 分数 from score order by 学号"),
             (QList<QStringList>{{"1002", "100"}, {"1003", "0"}, {"1005", "85"}}));
}

// Import, backup and restore from the main menu, and how each one's result message begins.
void ExchangeTest::finishedJobClosesItsProgressBox_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("result");   // how the result message begins
    QTest::newRow("import") << "drxs_m51" << "导入完成";
    QTest::newRow("backup") << "bfsjk_m55" << "数据库已备份";
    QTest::newRow("restore") << "hfsjk_m56" << "数据库已恢复";
}

// When a job finishes, its progress box is gone before the result message appears, and that
// message is a notice.
void ExchangeTest::finishedJobClosesItsProgressBox()
{
    QFETCH(QString, entry);
    QFETCH(QString, result);
    if (entry != QLatin1String("drxs_m51"))
        SKIP_ON_SERVER("a server is backed up and restored by its own tools");
    TestDatabase db;
    db.addStudent("1001", "甲");
    const QString csv = db.folder() + QStringLiteral("/students.csv");
    WriteFile(csv, Utf8("学号,姓名\n1002,乙\n"));
    const QString copy = db.folder() + QStringLiteral("/copy.mdb");
    // Restore needs a backup to choose, so one is made first.
    if (entry == QLatin1String("hfsjk_m56"))
        DatabaseBackup::Backup(db.path(), copy);
    const QString chosen = entry == QLatin1String("drxs_m51") ? csv : copy;
    ExchangeUi::SetChooser([chosen](ExchangeUi::Purpose, const QString &) { return chosen; });
    // Only the import shows a preview. For backup and restore this timer keeps polling until
    // cleanup deletes it.
    WhenPreviewShown([](ImportPreview *preview) { Harness::Click(preview->ui.Command1); });

    MessageRecorder boxes;
    QStringList progressUnderMessage;
    // Runs as each message is recorded. allWidgets lists hidden widgets too, so the progress
    // dialog has to be destroyed, not just hidden, before the message.
    boxes.onMessage = [&progressUnderMessage](const MsgBox::Message &message) {
        for (QWidget *widget : QApplication::allWidgets()) {
            if (qobject_cast<QProgressDialog *>(widget))
                progressUnderMessage << message.text;
        }
    };
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    Harness::Choose(main->findChild<QAction *>(entry));
    QVERIFY2(boxes.lastText().startsWith(result), qPrintable(boxes.lastText()));
    QCOMPARE(progressUnderMessage, QStringList());
    // Work done is a notice ("提示"); the Parts' windows keep "警告" for theirs.
    QCOMPARE(boxes.messages.last().kind, MsgBox::Kind::Information);
    QCOMPARE(boxes.messages.last().title, QStringLiteral("提示"));
}

// A student's transcript PDF has to show the same course rows and averages as the database's
// views, the earned credits, the cumulative grade point and embedded fonts.
void ExchangeTest::transcriptPdfShowsTheViewsFigures()
{
    TestDatabase db;
    db.addStudent("0901", "王小明", "计算机2101");
    db.addCourse("C1", "高等数学", 4);
    db.addCourse("C2", "大学英语", 2);
    db.addCourse("C3", "体育", 1.5);
    db.addScore("0901", "C1", 92, "2021-2022-1");
    db.addScore("0901", "C2", 61, "2021-2022-1");
    db.addScore("0901", "C3", 55.5, "2021-2022-2");
    const QString pdf = db.folder() + QStringLiteral("/t.pdf");
    // The school name passed here must appear in the PDF's text.
    SaveTranscriptsPdf(StudentTranscript(OpenFile(db.target()), "0901"), QStringLiteral("北方第一中学"), pdf);
    const QString text = PdfText(pdf).simplified();
    QVERIFY2(text.contains(QStringLiteral("北方第一中学")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("王小明")));
    // Each course row as the Q_score view gives it, joined with single blanks, which is how
    // simplified() leaves pdftotext's columns.
    for (const QStringList &row : db.rows("select 课程名称, 学分, 分数, 绩点 from Q_score where 学号 = '0901'"))
        QVERIFY2(text.contains(row.join(u' ')), qPrintable(row.join(u' ') + " in " + text));
    for (const QStringList &row : db.rows("select 平均绩点 from Q_score_Avg_JD where 学号 = '0901'"))
        QVERIFY2(text.contains(QStringLiteral("本学期平均绩点：") + row.at(0)), qPrintable(text));
    // Earned: 4 + 2 (55.5 fails); cumulative (4×4 + 1×2 + 0×1.5) / 7.5 = 2.40.
    QVERIFY2(text.contains(QStringLiteral("已获学分（60 分及以上）：6")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("累计平均绩点：2.40")), qPrintable(text));

    // pdffonts lists one font per line after two header lines, which mid(2) drops.
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {pdf});
    QVERIFY(fonts.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!lines.isEmpty());
    // The emb column is fifth from the end of a line, after emb come sub, uni, the object number
    // and its generation. Every font must be embedded.
    for (const QString &line : lines)   // columns: name type encoding emb sub uni ...
        QVERIFY2(line.split(u' ', Qt::SkipEmptyParts).value(line.split(u' ', Qt::SkipEmptyParts).size() - 5) == "yes",
                 qPrintable(line));
}

// Whatever Chinese face is installed, the PDF's text is the text: no Kangxi
// radical for an ideograph that shares its glyph, no course code without its
// digits, so that a search of the PDF finds what was printed.
void ExchangeTest::classTranscriptsCopyOutAsWritten()
{
    TestDatabase db;
    db.addCourse("C001", "高等数学", 4);
    db.addCourse("C105", "大学语言", 2);
    db.addCourse("X20", "示范女子体育", 1);
    db.addStudent("2021001", "黄大言", "高一(2)班");
    db.addStudent("2021002", "方一女", "高一(2)班");
    for (const char *student : {"2021001", "2021002"}) {
        db.addScore(student, "C001", 92, "2021-2022-1");
        db.addScore(student, "C105", 61, "2021-2022-1");
        db.addScore(student, "X20", 75, "2021-2022-2");
    }
    const QString pdf = db.folder() + QStringLiteral("/class.pdf");
    // Every student of the class gets a transcript in one PDF.
    SaveTranscriptsPdf(ClassTranscripts(OpenFile(db.target()), "高一(2)班"), QStringLiteral("北方第一中学"), pdf);
    const QString text = PdfText(pdf).simplified();
    for (const QString &expected : {QStringLiteral("北方第一中学"), QStringLiteral("黄大言"), QStringLiteral("方一女"),
                                    QStringLiteral("高一(2)班"), QStringLiteral("C001 高等数学"),
                                    QStringLiteral("C105 大学语言"), QStringLiteral("X20 示范女子体育"),
                                    QStringLiteral("学号：2021001"), QStringLiteral("2021-2022-2")})
        QVERIFY2(text.contains(expected), qPrintable(expected + " not in " + text));
    // U+2E80 to U+2FDF covers the CJK Radicals Supplement and Kangxi Radicals blocks, so no
    // character from either may appear in the extracted text.
    for (const QChar c : text)
        QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF, qPrintable(QStringLiteral("radical %1 in ").arg(c) + text));
}

// Fifty students in one class give a PDF of exactly fifty pages, and a student in another class
// adds none.
void ExchangeTest::classTranscriptsOnePagePerStudent()
{
    TestDatabase db;
    db.addCourse("C1", "数学", 3);
    for (int i = 0; i < 50; ++i) {
        // Keys 21000 to 21049: arg with width 3 and fill '0' turns 7 into "007", giving "21007".
        const QString number = QStringLiteral("21%1").arg(i, 3, 10, QLatin1Char('0'));
        db.addStudent(number, QStringLiteral("学生%1").arg(i), "一班");
        // Scores 50 to 99, so some pass and some fail; every page has a score either way.
        db.addScore(number, "C1", 50 + i, "2021-1");
    }
    // A student of another class, who must not add a page.
    db.addStudent("9999", "别班", "二班");
    const QString pdf = db.folder() + QStringLiteral("/class.pdf");
    SaveTranscriptsPdf(ClassTranscripts(OpenFile(db.target()), "一班"), QStringLiteral("学校"), pdf);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY(info.waitForFinished(30000));
    QVERIFY2(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+50\\n")),
             "one page per student");
}

// A student with no scores still gets a transcript. Its cumulative grade point shows as a dash, a
// line says there are no records, and the details stand in spaced columns.
void ExchangeTest::transcriptWithoutScoresAndItsDetailsLine()
{
    TestDatabase db;
    db.addStudent("0902", "李四", "计算机2101");
    const QString pdf = db.folder() + QStringLiteral("/t.pdf");
    SaveTranscriptsPdf(StudentTranscript(OpenFile(db.target()), "0902"), QStringLiteral("学校"), pdf);
    const QString text = PdfText(pdf);
    QVERIFY2(text.simplified().contains(QStringLiteral("累计平均绩点：—")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("没有成绩记录")), qPrintable(text));
    // The details as on a printed form: two lines, each detail in a column of
    // its own, well apart from the next.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("学号：0902 {3,}姓名：李四 {3,}性别：\n"))), qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\n *班级：计算机2101 {3,}年级：\n"))), qPrintable(text));
}

// Reads the page count from pdfinfo; -1 when pdfinfo does not finish in 30 seconds or prints no
// Pages line.
static int PdfPages(const QString &pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(30000))
        return -1;
    const auto match = QRegularExpression("Pages:\\s+(\\d+)\n").match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Transcript command arguments with placeholders, the expected exit code, words of the output and
// the page count.
void ExchangeTest::transcriptCommand_data()
{
    QTest::addColumn<QStringList>("args");   // %D the database, %F the PDF
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("pages");          // -1: no file
    QTest::newRow("one student") << QStringList{"0901", "%D", "%F"} << 0 << "1 名学生" << 1;
    // The class name has blanks at its ends, which must be trimmed; the three students of 一班 give
    // three pages.
    QTest::newRow("a class") << QStringList{" 一班 ", "%D", "%F"} << 0 << "3 名学生" << 3;
    // A name that is neither a student nor a class exits 1, and the message says it is neither.
    QTest::newRow("nobody") << QStringList{"8888", "%D", "%F"} << 1 << "没有学号为 8888 的学生，也没有班级 8888" << -1;
    // An output name that is not a .pdf is a usage error, exit 2.
    QTest::newRow("not a pdf") << QStringList{"0901", "%D", "out.txt"} << 2 << "usage" << -1;
    QTest::newRow("missing database") << QStringList{"0901", "nowhere.mdb", "%F"} << 1 << "不存在" << -1;
}

void ExchangeTest::transcriptCommand()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(int, pages);
    TestDatabase db;
    for (const char *number : {"0901", "0902", "0903"})
        db.addStudent(number, "学生", "一班");
    db.addStudent("0904", "学生", "二班");
    db.addCourse("C1", "数学", 3);
    db.addScore("0901", "C1", 88, "2021-1");
    const QString pdf = db.folder() + QStringLiteral("/成绩单.pdf");
    // Placeholders are replaced only where they occur, so a literal name such as out.txt passes
    // through unchanged.
    for (QString &arg : args)
        arg.replace("%F", pdf).replace("%D", db.target());
    const Command command = RunCommand(QStringLiteral("transcript"), args);
    QCOMPARE(command.code, code);
    QVERIFY2(command.out.contains(said), qPrintable(command.out));
    // A run with no file must not leave a PDF behind.
    QCOMPARE(QFile::exists(pdf) ? PdfPages(pdf) : -1, pages);
}

// A backup taken while another connection keeps inserting is a consistent, complete database: the
// integrity check passes, all students are there, and the copied scores are a count the writer
// reached.
void ExchangeTest::backupWhileAnotherConnectionWrites()
{
    SKIP_ON_SERVER("about backing up a database file; a server is backed up by its own tools");
    TestDatabase db;
    db.addCourse("C1", "数学", 3);
    // A recursive CTE inserts 20,000 students with keys 100000 to 119999, so the copy takes
    // several steps.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
            "INSERT INTO stud (学号, 姓名) SELECT 100000 + i, '某某某某某某某某某某' FROM n");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    QMutex failing;
    QString failure;   // the writer's last error
    const QString path = db.path();
    // The writer has its own named QSQLITE connection in its own thread, since a Qt SQL connection
    // must only be used in the thread that created it.
    QThread *writer = QThread::create([&] {
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "writer");
            other.setDatabaseName(path);
            // A busy timeout of 10 seconds makes an insert wait for the backup's locks instead of
            // failing at once.
            other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
            QSqlQuery insert(other);
            if (!other.open()) {
                const QMutexLocker lock(&failing);
                failure = other.lastError().text();
            }
            // Stops when asked, or when the connection never opened.
            for (int i = 0; !stop && other.isOpen(); ++i) {
                insert.prepare("INSERT INTO score VALUES (?, 'C1', 80, '2021-1')");
                // The six-digit prefix followed by i as a decimal, so every key is distinct: i = 5
                // gives "1000055".
                insert.addBindValue(QString::number(100000 + i % 20000) + QString::number(i));
                if (insert.exec()) {
                    ++written;
                } else {
                    const QMutexLocker lock(&failing);
                    failure = insert.lastError().text();
                }
            }
        }
        QSqlDatabase::removeDatabase("writer");
    });
    writer->start();
    // Stops and joins the writer on any early return, so the thread never outlives the locals it
    // captures.
    const auto stopWriter = qScopeGuard([&] {
        stop = true;
        writer->wait();
        delete writer;
    });
    // A bound on a writer that fails or hangs, not a speed.
    for (QDeadlineTimer deadline(60000); written < 50 && !writer->isFinished() && !deadline.hasExpired();)
        QThread::msleep(5);
    {
        // failure is written by the writer thread, so it is read under the same mutex.
        const QMutexLocker lock(&failing);
        QVERIFY2(written >= 50, qPrintable(QStringLiteral("%1 rows written; the writer's last error: %2").arg(written).arg(failure)));
    }
    const QString copy = db.folder() + u'/' + DatabaseBackup::SuggestedName();
    int steps = 0;
    // The progress callback counts steps and sleeps 2 ms in each, giving the writer time to insert
    // between steps; steps > 1 shows the copy went in more than one step.
    DatabaseBackup::Backup(path, copy, [&steps](qint64, qint64) { ++steps; QThread::msleep(2); return true; });
    stop = true;
    writer->wait();
    QVERIFY(steps > 1);
    // The suggested name is "student-" followed by eight digits, a hyphen, four digits and ".mdb".
    QVERIFY(QRegularExpression("student-\\d{8}-\\d{4}\\.mdb$").match(copy).hasMatch());
    QCOMPARE(Harness::RowsOf(copy, "PRAGMA integrity_check"), (QList<QStringList>{{"ok"}}));
    QCOMPARE(Harness::RowsOf(copy, "select count(*) from stud"), (QList<QStringList>{{"20000"}}));
    const int copied = Harness::RowsOf(copy, "select count(*) from score").at(0).at(0).toInt();
    // The copy is a snapshot from some moment of the writing: at least one score, and no more than
    // the writer finished.
    QVERIFY(copied > 0 && copied <= written);
}

// The three kinds of file written over an existing one.
void ExchangeTest::replacingAFileNeverRemovesIt_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("export to Excel") << "xlsx";
    QTest::newRow("export to CSV") << "csv";
    QTest::newRow("backup") << "mdb";
}

// A file written over an existing one goes in by one rename over it: the
// folder never sees the old file removed first (a crash there would lose both).
void ExchangeTest::replacingAFileNeverRemovesIt()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mdb");
    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    DatabaseFile::Create(source, "zpx", "946");
    DatabaseFile::AddSample(source);
    QTemporaryDir out;
    const QString target = out.filePath("existing." + what);
    WriteFile(target, "the old file");

    // Nonblocking, so reading with no events returns -1 at once instead of waiting; the loop below
    // then runs no times.
    const int watch = inotify_init1(IN_NONBLOCK);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    // IN_DELETE reports every name removed from the folder during the write.
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(out.path()).constData(), IN_DELETE) >= 0);
    if (what == "mdb") {
        DatabaseBackup::Backup(source, target);
    } else {
        // Reads every student of the sample database and feeds them to the export as its source.
        const RecordsetPtr rows = Recordset::ReadAll(Module1::SessionOn(DatabaseFile::ToolConnectionString(source)), SqlStatement("select * from stud"));
        const RecordsetSource rowsSource(*rows);
        if (what == "xlsx")
            ExportXlsx(rowsSource, target);
        else
            ExportCsv(rowsSource, target);
    }
    QVERIFY(QFileInfo(target).size() > 100);
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    QStringList removed;
    // Events vary in length, a fixed header followed by event->len bytes of name, so each step
    // moves by both.
    for (ssize_t at = 0; at < got;) {
        const auto *event = reinterpret_cast<const inotify_event *>(events + at);
        removed << QString::fromLocal8Bit(event->name);
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    // A rename over the target reports no deletion of the target's name; any temporary name
    // removed on the way does not matter here.
    QVERIFY2(!removed.contains(QFileInfo(target).fileName()), qPrintable(removed.join(u',')));
}

// Files that restore must refuse, each with the words its message must hold.
void ExchangeTest::restoreRefusesForeignFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("text file") << QByteArray("学号,姓名\n1,甲\n") << "不是 Varnok 数据库";
    // Empty content stands for a SQLite database with an unrelated table; the test builds it.
    QTest::newRow("another sqlite database") << QByteArray() << "不是 Varnok 数据库";
    // "damaged" stands for a database with the program's full schema and part of its pages
    // overwritten.
    QTest::newRow("damaged varnok database") << QByteArray("damaged") << "完整性检查未通过";
}

// Restore from the menu refuses each foreign file, leaves the database byte for byte as it was and
// leaves no .bak behind.
void ExchangeTest::restoreRefusesForeignFile()
{
    SKIP_ON_SERVER("about restoring a database file");
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    TestDatabase db;
    db.addStudent("1", "甲");
    const QString foreign = db.folder() + QStringLiteral("/foreign.mdb");
    if (content.isEmpty() || content == "damaged") {
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            other.setDatabaseName(foreign);
            QVERIFY(other.open());
            QSqlQuery query(other);
            if (content.isEmpty()) {
                QVERIFY(query.exec("CREATE TABLE notes (text TEXT)"));
            } else {
                for (const QString &statement : DatabaseFile::SchemaStatements())
                    QVERIFY(query.exec(statement));
                // DELETE journaling keeps every page in the main file, so the byte overwrite below
                // reaches data SQLite will read rather than pages still in a log.
                query.exec("PRAGMA journal_mode = DELETE");
                // 2000 rows spread stud and its index over enough pages for the third-last page to
                // belong to them.
                for (int i = 0; i < 2000; ++i)
                    query.exec(QStringLiteral("INSERT INTO stud (学号, 姓名) VALUES ('%1', 'x')").arg(i));
            }
            other.close();
        }
        QSqlDatabase::removeDatabase("foreign");
        if (!content.isEmpty()) {
            // Break the index of stud: the table's pages stay, the checks fail.
            QFile file(foreign);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // Overwrites 400 bytes, from 200 to 600 bytes into the third-last 4096-byte page, with
            // one fixed byte.
            for (qsizetype at = bytes.size() - 4096 * 3 + 200; at < bytes.size() - 4096 * 3 + 600; ++at)
                bytes[at] = char(0x5A);
            file.seek(0);
            file.write(bytes);
        }
    } else {
        WriteFile(foreign, content);
    }
    // Hashed before the restore, so a refusal can be shown to have left every byte alone.
    const QByteArray before = FileHash(db.path());
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ExchangeUi::SetChooser([foreign](ExchangeUi::Purpose, const QString &) { return foreign; });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("hfsjk_m56")));
    QVERIFY2(boxes.lastText().contains(refusal), qPrintable(boxes.lastText()));
    QCOMPARE(FileHash(db.path()), before);
    // A refused restore keeps no copy of the current database.
    QCOMPARE(QDir(db.folder()).entryList({"*.bak"}), QStringList());
}

// A restore puts the backup in place and keeps the database it replaced as one student-*.bak file.
void ExchangeTest::restorePutsBackupInPlace()
{
    SKIP_ON_SERVER("about restoring a database file");
    TestDatabase db;
    db.addStudent("1", "甲");
    const QString copy = db.folder() + QStringLiteral("/copy.mdb");
    DatabaseBackup::Backup(db.path(), copy);
    // Added after the backup, so after the restore it must be gone from the database and present
    // in the kept file.
    db.addStudent("2", "乙");
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ExchangeUi::SetChooser([copy](ExchangeUi::Purpose, const QString &) { return copy; });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("hfsjk_m56")));

    QVERIFY2(boxes.lastText().startsWith(QStringLiteral("数据库已恢复。")), qPrintable(boxes.lastText()));
    QCOMPARE(db.rows("select 学号 from stud"), (QList<QStringList>{{"1"}}));
    const QStringList baks = QDir(db.folder()).entryList({"student-*.bak"});
    QCOMPARE(baks.size(), 1);
    // The kept file holds both students, the database as it was before the restore.
    QCOMPARE(Harness::RowsOf(db.folder() + u'/' + baks.at(0), "select count(*) from stud"), (QList<QStringList>{{"2"}}));
}

// Statements applied to a backup before it is restored, and the refusal, or "" when the restore
// must go ahead.
void ExchangeTest::restoreChecksTheShippedSchema_data()
{
    QTest::addColumn<QString>("change");    // statements on the backup, one a line
    QTest::addColumn<QString>("refusal");   // "" when the backup goes in
    QTest::newRow("its own accounts table")
        << "DROP TABLE users\nCREATE TABLE users (用户名 TEXT, 密码 TEXT, 角色 TEXT)" << "表 users 的定义与本程序的不同";
    QTest::newRow("altered grade point view")
        << "DROP VIEW Q_score_Avg_JD\nCREATE VIEW Q_score_Avg_JD AS SELECT 学号, 4 AS 平均绩点 FROM stud" << "视图 Q_score_Avg_JD 的定义与本程序的不同";
    QTest::newRow("a trigger that rewrites scores")
        << "CREATE TRIGGER rewrite AFTER INSERT ON score BEGIN UPDATE score SET 分数 = 100; END" << "多出触发器 rewrite";
    // Dropping a column changes the table's definition, which is refused like any other change.
    QTest::newRow("a column missing") << "ALTER TABLE stud DROP COLUMN 联系电话" << "表 stud 的定义与本程序的不同";
    // Shipped objects under their own names, their bodies changed.
    QTest::newRow("the audit's guard made to do nothing")
        << "DROP TRIGGER audit_keep_rows\nCREATE TRIGGER audit_keep_rows BEFORE UPDATE ON audit BEGIN SELECT 1; END"
        << "触发器 audit_keep_rows 的定义与本程序的不同";
    QTest::newRow("a totals trigger that leaves the sums")
        << "DROP TRIGGER score_totals_remove\nCREATE TRIGGER score_totals_remove AFTER DELETE ON score BEGIN SELECT 1; END"
        << "触发器 score_totals_remove 的定义与本程序的不同";
    QTest::newRow("the sums checked against themselves")
        << "DROP VIEW score_totals_fresh\nCREATE VIEW score_totals_fresh AS SELECT * FROM score_totals"
        << "视图 score_totals_fresh 的定义与本程序的不同";
    QTest::newRow("an index on other columns")
        << "DROP INDEX score_course_term\nCREATE INDEX score_course_term ON score (开课学期)" << "索引 score_course_term 的定义与本程序的不同";
    // A file made before the audit trail is upgraded on the way in, and gets one.
    QTest::newRow("no audit trail") << "DROP TRIGGER audit_keep_rows\nDROP TRIGGER audit_keep_rows_deleted\nDROP TABLE audit" << "";
    QTest::newRow("an older file that upgrade knows") << "DROP TRIGGER audit_keep_rows\nDROP TRIGGER audit_keep_rows_deleted\n"
                                                         "DROP TABLE audit\nDROP VIEW Q_score_Total_JD" << "";
    // A password stored as plain text does not refuse the restore; the test checks it is hashed
    // afterwards.
    QTest::newRow("a password kept in clear") << "UPDATE users SET 密码 = 'plain'" << "";
}

// What goes back is the program's own database, nothing else; plain
// passwords are hashed on the way and the restore is recorded.
void ExchangeTest::restoreChecksTheShippedSchema()
{
    // Builds a backup, changes it through a raw SQLite connection, then restores it from the menu.
    // A refused one leaves the database untouched; an accepted one puts the backup in place with
    // an audit record and hashed passwords.
    SKIP_ON_SERVER("about restoring a database file");
    QFETCH(QString, change);
    QFETCH(QString, refusal);
    TestDatabase db;
    db.addStudent("1", "甲");
    const QString copy = db.folder() + QStringLiteral("/copy.mdb");
    DatabaseBackup::Backup(db.path(), copy);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "backup");
        other.setDatabaseName(copy);
        QVERIFY(other.open());
        QSqlQuery query(other);
        for (const QString &statement : change.split(u'\n')) {
            QVERIFY2(query.exec(statement), qPrintable(statement + ": " + query.lastError().text()));
        }
        other.close();
    }
    // Removed after the block so that no QSqlDatabase for the name is left alive.
    QSqlDatabase::removeDatabase("backup");
    // Added after the backup, so a restore that went ahead leaves only student 1.
    db.addStudent("2", "乙");
    const QByteArray before = FileHash(db.path());
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ExchangeUi::SetChooser([copy](ExchangeUi::Purpose, const QString &) { return copy; });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("hfsjk_m56")));
    if (!refusal.isEmpty()) {
        QVERIFY2(boxes.lastText().contains(refusal), qPrintable(boxes.lastText()));
        QCOMPARE(FileHash(db.path()), before);
        return;
    }
    QVERIFY2(boxes.lastText().startsWith(QStringLiteral("数据库已恢复。")), qPrintable(boxes.lastText()));
    QCOMPARE(db.rows("select 学号 from stud"), (QList<QStringList>{{"1"}}));
    // The newest audit record is the restore itself, naming the backup file and the logged-in
    // administrator.
    QCOMPARE(db.rows("select 操作, 表, 键, 用户名 from audit order by 编号 desc limit 1"),
             (QList<QStringList>{{"恢复", "数据库", "copy.mdb", "zpx"}}));
    // Every password, the one set to plain text included, is an Argon2id hash after the restore.
    for (const QStringList &row : db.rows("select 密码 from users"))
        QVERIFY2(row.first().startsWith("$argon2id$"), qPrintable(row.first()));
}

// A student calling Restore directly gets Denied, the database keeps both students, and no .bak is
// made.
void ExchangeTest::restoreIsRefusedToNonAdministrators()
{
    SKIP_ON_SERVER("about restoring a database file");
    TestDatabase db;
    db.addStudent("1", "甲");
    const QString copy = db.folder() + QStringLiteral("/copy.mdb");
    DatabaseBackup::Backup(db.path(), copy);
    db.addStudent("2", "乙");
    // Acts as a student account without a log-in through the window.
    Harness::ActAs("stu", "学生");
    try {
        DatabaseBackup::Restore(copy, db.path());
        QFAIL("a student restored the database");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Denied);
    }
    QCOMPARE(db.count("stud"), 2);
    QCOMPARE(QDir(db.folder()).entryList({"*.bak"}), QStringList());
}

// The damaged-file message names the tool's restore, which needs no log-in.
void ExchangeTest::toolRestoresADamagedFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("student.mdb");
    const QString backup = dir.filePath("backup.mdb");
    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    DatabaseFile::Create(file, "zpx", "946");
    DatabaseFile::AddSample(file);
    DatabaseBackup::Backup(file, backup);
    const QList<QStringList> students = Harness::RowsOf(backup, "select * from stud order by 学号");
    QVERIFY(!students.isEmpty());
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    // Cut to 3000 bytes, less than a whole database, so the file cannot be opened.
    QVERIFY(damaged.resize(3000));
    damaged.close();
    try {
        OpenFile(file);
        QFAIL("a damaged file was opened");
    } catch (const DbError &error) {
        QCOMPARE(error.kind(), DbError::Kind::Damaged);
        QVERIFY2(error.message().contains("varnok-db restore"), qPrintable(error.message()));
    }
    // The tool binary one folder above the test binary.
    const QString tool = QCoreApplication::applicationDirPath() + "/../varnok-db";
    // A file that is no Varnok database is refused, and nothing moves.
    const QString foreign = dir.filePath("foreign.mdb");
    WriteFile(foreign, "not a database at all");
    QCOMPARE(QProcess::execute(tool, {"restore", foreign, file}), 1);
    // Still 3000 bytes: the refusal did not touch the damaged file.
    QCOMPARE(QFileInfo(file).size(), 3000);

    QCOMPARE(QProcess::execute(tool, {"restore", backup, file}), 0);
    QCOMPARE(Harness::RowsOf(file, "select * from stud order by 学号"), students);
    const QStringList kept = QDir(dir.path()).entryList({"student-*.bak"});
    QCOMPARE(kept.size(), 1);
    // The kept file is the damaged one, still 3000 bytes.
    QCOMPARE(QFileInfo(dir.filePath(kept.first())).size(), 3000);
}

// Tool arguments with placeholders, the file to import, the exit code, words of the output and how
// many students stud holds afterwards.
void ExchangeTest::commandLine_data()
{
    QTest::addColumn<QStringList>("args");   // %F the file, %D the database
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("students");        // rows in stud afterwards
    // 1001 is stored as 甲, so 甲新 makes it a row that differs, and 1002 is new.
    const QByteArray good = Utf8("学号,姓名\n1001,甲新\n1002,乙\n");
    // Without --update only the new row is written: 2 students, 1001 unchanged.
    QTest::newRow("import") << QStringList{"import", "students", "%F", "%D"} << good << 0 << "新增 1 行，更新 0 行" << 2;
    QTest::newRow("update") << QStringList{"import", "students", "%F", "%D", "--update"} << good << 0 << "更新 1 行" << 2;
    // A dry run writes nothing, so only the stored student remains.
    QTest::newRow("dry run") << QStringList{"import", "students", "%F", "%D", "--dry-run"} << good << 0 << "没有写入" << 1;
    // One refused row stops the whole file: the valid 1002 is not written either, and the refusal
    // names sheet row 3.
    QTest::newRow("refused row") << QStringList{"import", "students", "%F", "%D"} << Utf8("学号,姓名\n1002,乙\n1003,\n")
                                 << 1 << "第 3 行：姓名为空" << 1;
    QTest::newRow("unknown kind") << QStringList{"import", "teachers", "%F", "%D"} << good << 2 << "usage" << 1;
    QTest::newRow("missing database") << QStringList{"import", "students", "%F", "nowhere.mdb"} << good << 1 << "不存在" << 1;
    // An empty QByteArray writes no file; "%F" is then the export's output path. The view has no
    // rows for the lone student, so 0 rows are exported.
    QTest::newRow("export") << QStringList{"export", "Q_score_Avg_JD", "%D", "%F"} << QByteArray() << 0 << "已导出 0 行" << 1;
    // The users table cannot be exported; exit 2.
    QTest::newRow("export users") << QStringList{"export", "users", "%D", "%F"} << QByteArray() << 2 << "只能导出" << 1;
}

void ExchangeTest::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(int, students);
    TestDatabase db;
    db.addStudent("1001", "甲");
    const QString path = db.folder() + QStringLiteral("/data.csv");
    if (!file.isEmpty())
        WriteFile(path, file);
    for (QString &arg : args)
        arg.replace("%F", path).replace("%D", db.target());
    // The first argument picks the command; the rest go to it as the tool would pass them.
    const Command command = RunCommand(args.at(0), args.mid(1));
    QCOMPARE(command.code, code);
    QVERIFY2(command.out.contains(said), qPrintable(command.out));
    QCOMPARE(db.count("stud"), students);
}

// Fixture workbooks from other programs, the sheet asked for, the sheet, heading row and matching
// sheets found, and the expected plan rows.
void ExchangeTest::workbooksAsOfficesWriteThem_data()
{
    QTest::addColumn<QString>("file");        // in tests/workbooks
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("sheet");       // asked for; "" for the first that holds the list
    // The sheet read, heading row and matching sheets joined with "|"; a CSV has no sheet names,
    // so its parts are empty.
    QTest::addColumn<QString>("source");      // sheet read | heading row | sheets that hold the list
    QTest::addColumn<QStringList>("rows");    // as PlanRows() gives them
    const int students = int(ImportKind::Students), scores = int(ImportKind::Scores);
    QTest::newRow("shared strings, numbers typed as numbers")
        << "numbers.xlsx" << students << "" << "学生|1|学生"
        << QStringList{"2 新增 20210101|张三|计算机2101|13800000000", "3 新增 20210103|李四|计算机2101|13912345678"};
    QTest::newRow("merged title and a date line above the headings")
        << "title-rows.xlsx" << students << "" << "名单|3|名单"
        << QStringList{"4 新增 20210201|王五|软件2101|", "5 新增 20210202|赵六|软件2101|13700000000"};
    QTest::newRow("a note sheet first") << "note-first.xlsx" << students << "" << "名单|1|名单"
                                        << QStringList{"2 新增 20210301|孙七|数学2101|"};
    QTest::newRow("headings with blanks, full-width blanks and colons")
        << "headings.xlsx" << students << "" << "Sheet|1|Sheet" << QStringList{"2 新增 20210401|周八|物理2101|13600000000"};
    QTest::newRow("a formula saved with its result") << "formula-saved.xlsx" << students << "" << "名单|1|名单"
                                                     << QStringList{"2 新增 20210501|吴九|化学2101|"};
    QTest::newRow("a formula without its result")
        << "formula-unsaved.xlsx" << students << "" << "Sheet|1|Sheet"
        << QStringList{"2 拒绝 班级：公式没有计算结果（请在表格程序中保存一次）", "3 新增 20210503|钱一|化学2101|"};
    // A class merged over C2:C4 keeps its value only in C2, so rows 3 and 4 are refused rather
    // than taken with an empty class.
    QTest::newRow("a class merged over three students")
        << "merged-class.xlsx" << students << "" << "Sheet|1|Sheet"
        << QStringList{"2 新增 20210601|冯二|历史2101|", "3 拒绝 班级位于合并单元格 C2:C4 中（合并区域只有 C2 有值）",
                       "4 拒绝 班级位于合并单元格 C2:C4 中（合并区域只有 C2 有值）", "5 新增 20210604|卫五|地理2101|"};
    QTest::newRow("two lists: the first") << "two-lists.xlsx" << students << "" << "一班|1|一班、二班"
                                          << QStringList{"2 新增 20210701|蒋六|一班|"};
    QTest::newRow("two lists: the second asked for")
        << "two-lists.xlsx" << students << "二班" << "二班|2|一班、二班"
        << QStringList{"3 新增 20210801|沈七|二班|", "4 新增 20210802|韩八|二班|"};
    // One row with a duplicated key and a score that is not a number lists both reasons.
    QTest::newRow("a row with two faults")
        << "two-faults.xlsx" << scores << "" << "Sheet|1|Sheet"
        << QStringList{"2 拒绝 学号和课程编号在文件中重复（第 2 行与第 4 行）", "3 新增 1002|C01|90|2021-1",
                       "4 拒绝 学号和课程编号在文件中重复（第 2 行与第 4 行）；分数“七十”不是数字"};
    QTest::newRow("GB18030 CSV with a title above") << "title-rows.csv" << students << "" << "|3|"
                                                    << QStringList{"4 新增 20220101|杨九|英语2201|"};
}

// Workbooks as other programs write them: read, checked and written.
void ExchangeTest::workbooksAsOfficesWriteThem()
{
    QFETCH(QString, file);
    QFETCH(int, kind);
    QFETCH(QString, sheet);
    QFETCH(QString, source);
    QFETCH(QStringList, rows);
    TestDatabase db;
    const ImportKind importKind = ImportKind(kind);
    // Scores need students and a course to point at.
    if (importKind == ImportKind::Scores)
        AddScoreReferences(db);
    const auto connection = OpenFile(db.target());
    const ImportPlan plan = ImportPlan::Make(importKind, ReadSheet(Fixture(db.folder(), file), ImportChoice(importKind, sheet)),
                                             connection);
    QCOMPARE(QStringList({plan.sheetName(), QString::number(plan.headingRow()), plan.matchingSheets().join(QStringLiteral("、"))})
                 .join(u'|'),
             source);
    QCOMPARE(PlanRows(plan), rows);

    Rights::StartToolSession(QStringLiteral("tst_exchange"));
    const int audited = db.count("audit");
    WriteImport(plan, *connection, false);
    QList<QStringList> added;
    // Rebuilds each New row's values from its PlanRows text: what follows "N 新增 ", rejoined with
    // blanks in case a value held one, split at "|".
    for (const QString &row : rows) {
        const QStringList parts = row.split(u' ');
        if (parts.at(1) == QStringLiteral("新增"))
            added << parts.mid(2).join(u' ').split(u'|');
    }
    const ImportTable &table = ImportTableOf(importKind);
    const QString keys = table.keyColumns().join(u',');
    // Selects the plan's columns in key order, so the stored rows line up with the expected ones.
    QList<QStringList> stored = db.rows(QStringLiteral("select %1 from %2 order by %3").arg(plan.columns().join(u','), table.name, keys));
    if (importKind == ImportKind::Students)
        QCOMPARE(stored, added);
    else
        QCOMPARE(stored.size(), added.size());   // numbers stored as the engine keeps them
    // Exactly one audit record per added row.
    QCOMPARE(db.count("audit") - audited, int(added.size()));
}

// Where the heading row is found in a students CSV: at most 20 rows down, only in a row that has
// both required names as whole cells.
void ExchangeTest::headingRowIsFound_data()
{
    QTest::addColumn<QString>("text");       // a CSV of students
    QTest::addColumn<int>("headingRow");     // 0: refused for missing headings
    QTest::addColumn<QString>("firstRow");   // the first row's 学号 and 姓名
    QString notes;
    // 19 lines of notes, so the headings fall on row 20, the last row sought.
    for (int i = 0; i < 19; ++i)
        notes += QStringLiteral("说明第 %1 行\n").arg(i + 1);
    QTest::newRow("first row") << "学号,姓名\n1,甲\n" << 1 << "1 甲";
    QTest::newRow("title and an empty line above") << "2021级名单\n\n学号,姓名\n1,甲\n" << 3 << "1 甲";
    QTest::newRow("the twentieth row") << notes + "学号,姓名\n1,甲\n" << 20 << "1 甲";
    // One more line pushes the headings to row 21, where they are not sought, and the file is
    // refused.
    QTest::newRow("the twenty-first row is not sought") << notes + "另一行\n学号,姓名\n1,甲\n" << 0 << "";
    // A single cell that merely mentions both names is not a heading row.
    QTest::newRow("a note naming the headings in one cell") << "学号 姓名 请勿修改\n学号,姓名\n1,甲\n" << 2 << "1 甲";
    QTest::newRow("a row with only some of them") << "学号,备注\n学号,姓名,备注\n1,甲,x\n" << 2 << "1 甲";
    // Colons, ordinary blanks and full-width blanks around a heading are ignored.
    QTest::newRow("colons and blanks") << "学号：, 姓　名 :\n1,甲\n" << 1 << "1 甲";
    // 学号码 only contains 学号, and a heading has to be the whole name.
    QTest::newRow("a heading that only contains the name") << "学号码,姓名\n1,甲\n" << 0 << "";
}

// On success the heading row, its text and the first row's values must match; a FileError is
// expected only where headingRow is 0, and it must name the missing columns.
void ExchangeTest::headingRowIsFound()
{
    QFETCH(QString, text);
    QFETCH(int, headingRow);
    QFETCH(QString, firstRow);
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/students.csv");
    WriteFile(file, text.toUtf8());
    try {
        const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file, ImportChoice(ImportKind::Students)),
                                                 OpenFile(db.target()));
        QCOMPARE(int(plan.headingRow()), headingRow);
        QCOMPARE(plan.headingRowText(), QStringLiteral("标题行：第 %1 行").arg(headingRow));
        QCOMPARE(plan.value(0, 0).toString() + u' ' + plan.value(0, 1).toString(), firstRow);
        QCOMPARE(plan.count(Fate::New), std::size_t(1));
    } catch (const FileError &error) {
        QVERIFY2(headingRow == 0, qPrintable(error.message()));
        QVERIFY2(error.message().startsWith(QStringLiteral("文件缺少必需的列：")), qPrintable(error.message()));
    }
}

// The class cell C2 in different forms, and the plan row each must give.
void ExchangeTest::formulaCells_data()
{
    QTest::addColumn<QByteArray>("cell");     // the 班级 cell, C2
    QTest::addColumn<QString>("outcome");     // the row as PlanRows() gives it
    const QString noResult = QStringLiteral("2 拒绝 班级：公式没有计算结果（请在表格程序中保存一次）");
    QTest::newRow("text result") << QByteArray("<c r=\"C2\" t=\"str\"><f>A1</f><v>一班</v></c>") << "2 新增 1|甲|一班";
    // A text formula with an empty result is an empty class, not a missing result.
    QTest::newRow("empty text result") << QByteArray("<c r=\"C2\" t=\"str\"><f>\"\"</f><v></v></c>") << "2 新增 1|甲|";
    QTest::newRow("number result") << QByteArray("<c r=\"C2\"><f>1+1</f><v>2</v></c>") << "2 新增 1|甲|2";
    QTest::newRow("shared formula with its result")
        << QByteArray("<c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>3</v></c>") << "2 新增 1|甲|3";
    QTest::newRow("no value at all") << QByteArray("<c r=\"C2\"><f>1+1</f></c>") << noResult;
    // A formula cell without a stored result, or with an empty numeric one, is refused with a
    // message asking for the workbook to be saved once.
    QTest::newRow("an empty number") << QByteArray("<c r=\"C2\"><f>1+1</f><v></v></c>") << noResult;
    QTest::newRow("shared formula without") << QByteArray("<c r=\"C2\"><f t=\"shared\" si=\"0\"/></c>") << noResult;
    // An empty cell with no formula is just an empty class.
    QTest::newRow("an empty cell is no formula") << QByteArray("<c r=\"C2\"/>") << "2 新增 1|甲|";
}

void ExchangeTest::formulaCells()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, outcome);
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/students.xlsx");
    // A2 is a bare number cell holding 1, which the plan shows as "1".
    WriteWorkbook(file, "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>学号</t></is></c>"
                        "<c t=\"inlineStr\"><is><t>姓名</t></is></c><c t=\"inlineStr\"><is><t>班级</t></is></c></row>"
                        "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>甲</t></is></c>"
                        + cell + "</row></sheetData></worksheet>");
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file, ImportChoice(ImportKind::Students)),
                                             OpenFile(db.target()));
    QCOMPARE(PlanRows(plan), QStringList{outcome});
}

// A row's cells are its own: a cell missing from a row is empty there, not
// the cell of the row above (the reader keeps its buffers from row to row).
void ExchangeTest::missingCellsAreEmpty()
{
    TestDatabase db;
    const QString file = db.folder() + QStringLiteral("/students.xlsx");
    const auto cell = [](const char *ref, const char *text) {
        return QByteArray("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    // Row 3 lacks C, row 4 lacks B and row 5 lacks A; each missing cell must read as empty in its
    // own row.
    WriteWorkbook(file, "<worksheet><sheetData><row r=\"1\">" + cell("A1", "学号") + cell("B1", "姓名") + cell("C1", "班级")
                            + "</row><row r=\"2\">" + cell("A2", "1") + cell("B2", "甲") + cell("C2", "一班")
                            + "</row><row r=\"3\">" + cell("A3", "2") + cell("B3", "乙")
                            + "</row><row r=\"4\">" + cell("A4", "3") + cell("C4", "三班")
                            + "</row><row r=\"5\">" + cell("B5", "戊") + "</row></sheetData></worksheet>");
    const ImportPlan plan = ImportPlan::Make(ImportKind::Students, ReadSheet(file, ImportChoice(ImportKind::Students)),
                                             OpenFile(db.target()));
    // Missing 姓名 and missing 学号 refuse their rows; the missing class does not.
    QCOMPARE(PlanRows(plan), (QStringList{"2 新增 1|甲|一班", "3 新增 2|乙|", "4 拒绝 姓名为空", "5 拒绝 学号为空"}));
}

// The preview says which row held the headings, names the merged range
// among the rows and why its covered rows are refused; 导入 writes the rest.
void ExchangeTest::previewNamesHeadingRowAndMergedCells()
{
    TestDatabase db;
    const QString file = Fixture(db.folder(), QStringLiteral("merged-class.xlsx"));
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ExchangeUi::SetChooser([file](ExchangeUi::Purpose, const QString &) { return file; });
    QString heading, merges, sheet;
    bool sheetChoice = true;
    QStringList fates;
    WhenPreviewShown([&](ImportPreview *preview) {
        heading = preview->ui.Label3->text();
        // Label5 is read only when shown, so a hidden label counts as no message.
        merges = preview->ui.Label5->isHidden() ? QString() : preview->ui.Label5->text();
        sheet = preview->ui.Combo1->currentText();
        // Only one sheet holds the list, so the sheet choice must be disabled.
        sheetChoice = preview->ui.Combo1->isEnabled();
        fates = PreviewFates(preview);
        Harness::Click(preview->ui.Command1);
    });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("drxs_m51")));
    QCOMPARE(heading, QStringLiteral("标题行：第 1 行"));
    QCOMPARE(sheet, QStringLiteral("Sheet"));
    QVERIFY(!sheetChoice);
    QVERIFY2(merges.startsWith(QStringLiteral("数据行中有合并单元格：C2:C4。")), qPrintable(merges));
    const QString covered = QStringLiteral("拒绝 班级位于合并单元格 C2:C4 中（合并区域只有 C2 有值）");
    QCOMPARE(fates, (QStringList{"2 新增 ", "3 " + covered, "4 " + covered, "5 新增 "}));
    QCOMPARE(boxes.lastText(), QStringLiteral("导入完成：新增 2 行，更新 0 行。"));
    QCOMPARE(db.rows("select 学号, 姓名, 班级 from stud order by 学号"),
             (QList<QStringList>{{"20210601", "冯二", "历史2101"}, {"20210604", "卫五", "地理2101"}}));
}

// Two sheets hold a list: the preview shows the first and offers the other;
// choosing it reads the file again from that sheet.
void ExchangeTest::previewOffersEverySheetThatHoldsTheList()
{
    TestDatabase db;
    const QString file = Fixture(db.folder(), QStringLiteral("two-lists.xlsx"));
    MessageRecorder boxes;
    MDIForm1 *main = Harness::LogIn();
    QVERIFY(main);
    ExchangeUi::SetChooser([file](ExchangeUi::Purpose, const QString &) { return file; });
    QStringList offered, seen;
    WhenPreviewShown([&](ImportPreview *first) {
        for (int i = 0; i < first->ui.Combo1->count(); ++i)
            offered << first->ui.Combo1->itemText(i);
        seen << first->ui.Combo1->currentText() + u' ' + first->ui.Label3->text() + u' ' + PreviewFates(first).join(u'/');
        seen << first->ui.Label5->text();
        // Registered before the key press, so it is already polling when choosing the sheet opens
        // the second preview.
        WhenPreviewShown([&](ImportPreview *second) {
            seen << second->ui.Combo1->currentText() + u' ' + second->ui.Label3->text() + u' ' + PreviewFates(second).join(u'/');
            Harness::Click(second->ui.Command1);
        });
        first->ui.Combo1->setFocus();
        // Moving the combo's selection is what re-reads the file from the other sheet.
        QTest::keyClick(first->ui.Combo1, Qt::Key_Down);   // the clerk picks 二班
    });
    Harness::Choose(main->findChild<QAction *>(QStringLiteral("drxs_m51")));
    QCOMPARE(offered, (QStringList{"一班", "二班"}));
    // The second sheet's headings are on row 2, so its data rows are 3 and 4.
    QCOMPARE(seen, (QStringList{QStringLiteral("一班 标题行：第 1 行 2 新增 "),
                                QStringLiteral("工作表 二班 也有所需的列，可在“工作表”中选择。"),
                                QStringLiteral("二班 标题行：第 2 行 3 新增 /4 新增 ")}));
    QCOMPARE(boxes.lastText(), QStringLiteral("导入完成：新增 2 行，更新 0 行。"));
    QCOMPARE(db.rows("select 学号, 姓名 from stud order by 学号"),
             (QList<QStringList>{{"20210801", "沈七"}, {"20210802", "韩八"}}));
}

// Fixture, tool arguments after the kind, exit code, whole output lines and rows added.
void ExchangeTest::commandLineSaysWhichSheet_data()
{
    QTest::addColumn<QString>("file");       // in tests/workbooks
    QTest::addColumn<QStringList>("args");   // after: import <kind> <file> <database>
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("said");   // whole lines of the output
    QTest::addColumn<int>("added");          // rows in the table afterwards
    QTest::newRow("the first of two sheets")
        << "two-lists.xlsx" << QStringList{"students"} << 0
        << QStringList{"工作表：一班（工作表 二班 也有所需的列，可用 --sheet 选择）", "标题行：第 1 行"} << 1;
    QTest::newRow("--sheet") << "two-lists.xlsx" << QStringList{"students", "--sheet", "二班"} << 0
                             << QStringList{"工作表：二班", "标题行：第 2 行"} << 2;
    QTest::newRow("--sheet names no sheet")
        << "two-lists.xlsx" << QStringList{"students", "--sheet", "三班"} << 1
        << QStringList{"工作簿中没有名为“三班”的工作表（有：一班、二班），文件未导入。"} << 0;
    QTest::newRow("--sheet without a name") << "two-lists.xlsx" << QStringList{"students", "--sheet"} << 2
                                            << QStringList{"usage:"} << 0;
    QTest::newRow("every reason of a row")
        << "two-faults.xlsx" << QStringList{"scores"} << 1
        << QStringList{"第 4 行：学号和课程编号在文件中重复（第 2 行与第 4 行）；分数“七十”不是数字"} << 0;
    QTest::newRow("a score above 100 typed as a number")
        << "score-range.xlsx" << QStringList{"scores"} << 1 << QStringList{"第 3 行：分数应在 0 到 100 之间"} << 0;
    QTest::newRow("merged cells named")
        << "merged-class.xlsx" << QStringList{"students", "--dry-run"} << 1
        << QStringList{"数据行中有合并单元格：C2:C4。合并区域只有第一个单元格有值，合并进来的其他单元格不会当作空白导入。",
                       "第 3 行：班级位于合并单元格 C2:C4 中（合并区域只有 C2 有值）"}
        << 0;
    QTest::newRow("--sheet for a CSV") << "title-rows.csv" << QStringList{"students", "--sheet", "名单"} << 1
                                       << QStringList{"CSV 文件没有工作表，不能选择工作表“名单”。"} << 0;
    // Each sheet is sought as far down as a CSV is.
    QTest::newRow("a cover sheet, the heading on row 5 of the list")
        << "cover-sheet.xlsx" << QStringList{"students"} << 0 << QStringList{"工作表：名单", "标题行：第 5 行"} << 1;
    QTest::newRow("the heading on the twentieth row, after a sheet with it on the twenty-first")
        << "far-headings.xlsx" << QStringList{"students"} << 0 << QStringList{"工作表：第二十行", "标题行：第 20 行"} << 1;
    // With the sheet named, the heading on row 21 is past the search, so the file is refused for
    // missing columns.
    QTest::newRow("--sheet with the heading on the twenty-first row")
        << "far-headings.xlsx" << QStringList{"students", "--sheet", "第二十一行"} << 1 << QStringList{"文件缺少必需的列：学号、姓名（标题行须有 学号、姓名、性别、班级、年级、联系电话），文件未导入。"} << 0;
    QTest::newRow("the heading row of a CSV") << "title-rows.csv" << QStringList{"students"} << 0
                                              << QStringList{"标题行：第 3 行", "已写入：新增 1 行，更新 0 行。"} << 1;
}

// Inserts the fixture's path and the database after the kind, runs the import, and checks the exit
// code, the expected lines and the rows added to the kind's table.
void ExchangeTest::commandLineSaysWhichSheet()
{
    QFETCH(QString, file);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QStringList, said);
    QFETCH(int, added);
    TestDatabase db;
    // References for score files; they also put two students in stud, which before accounts for.
    AddScoreReferences(db);
    const QString table = args.first() == QLatin1String("scores") ? QStringLiteral("score") : QStringLiteral("stud");
    const int before = db.count(table);
    args.insert(1, Fixture(db.folder(), file));
    args.insert(2, db.target());
    const Command command = RunCommand(QStringLiteral("import"), args);
    QCOMPARE(command.code, code);
    const QStringList lines = command.out.split(u'\n');
    for (const QString &line : said)
        QVERIFY2(line == QLatin1String("usage:") ? command.out.startsWith(line) : lines.contains(line), qPrintable(command.out));
    QCOMPARE(db.count(table) - before, added);
}

// QTEST_MAIN makes the application object the windows need and runs every test slot.
QTEST_MAIN(ExchangeTest)
#include "tst_exchange.moc"
