/*
 * Builds a synthetic school database directly through the SQLite C API. GenerateSchool creates the
 * schema file, then fills students, courses, scores and audit rows in that order inside one
 * transaction. All of them draw from one Mersenne Twister with a fixed seed, so a given SchoolSize
 * gives the same rows each run on the same standard library. Student and course numbers are
 * computed from indexes, so FillScores and FillAudit derive the same keys that FillStudents and
 * FillCourses wrote. Db turns each SQLite error into a DbError, Insert reuses one prepared
 * statement per table, and any failure removes the half-made file.
 */
#include "SchoolData.h"

#include "school/DatabaseFile.h"
#include "db/DbError.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const kSurnames[] = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "何", "高",
    "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹", "彭", "曾", "肖", "田", "董", "袁",
    "潘", "于", "蒋", "蔡", "余", "杜", "叶", "程", "苏", "魏", "吕", "丁", "任", "沈", "姚", "卢", "姜", "崔",
    "钟", "谭", "陆", "汪", "范", "金", "石", "廖", "贾", "夏", "韦", "方", "白", "邹", "孟", "熊", "秦", "邱",
    "江", "尹", "薛", "段", "雷", "侯", "龙", "史", "欧阳", "司马",
};
const char *const kGivenChars[] = {
    "伟", "芳", "娜", "秀", "英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明",
    "超", "霞", "平", "刚", "华", "文", "辉", "建", "玲", "鹏", "宇", "浩", "凯", "婷", "雪", "琳", "晨", "欣",
    "怡", "佳", "子", "涵", "博", "思", "雨", "梓", "轩", "俊", "宁", "颖", "晓", "海", "志", "天", "瑞", "嘉",
    "泽", "一", "可", "诗", "萱", "悦", "阳", "鑫", "帅", "健", "飞", "斌", "波", "峰", "慧", "露",
};
const char *const kMajors[] = {
    "计算机", "软件工程", "信息安全", "电子信息", "通信工程", "自动化", "机械工程", "土木工程", "数学", "物理",
    "化学", "生物科学", "会计学", "金融学", "法学", "英语", "汉语言文学", "新闻学", "建筑学", "护理学",
};
const char *const kSubjects[] = {
    "高等数学", "线性代数", "概率论与数理统计", "大学英语", "大学物理", "大学物理实验", "C语言程序设计",
    "数据结构", "操作系统", "计算机网络", "数据库原理", "编译原理", "软件工程导论", "离散数学", "数字电路",
    "模拟电子技术", "信号与系统", "通信原理", "自动控制原理", "机械制图", "理论力学", "材料力学", "工程测量",
    "有机化学", "无机化学", "分析化学", "细胞生物学", "遗传学", "会计学原理", "财务管理", "微观经济学",
    "宏观经济学", "货币银行学", "民法学", "刑法学", "宪法学", "英语写作", "英美文学", "古代汉语", "现代汉语",
    "新闻采访与写作", "建筑设计", "中国建筑史", "基础护理学", "内科护理学", "体育", "思想道德与法治",
    "中国近现代史纲要", "马克思主义基本原理", "形势与政策",
};
const char *const kSubjectSuffixes[] = {
    "", "(一)", "(二)", "(三)", "A", "B", "实验", "课程设计", "(双语)", "选讲", "专题", "概论", "进阶",
    "实践", "研讨", "前沿", "案例分析", "综合训练", "方法", "应用",
};
// Credits are drawn uniformly from this list, so repeated values weigh more: 3 is drawn three
// times in thirteen.
const double kCredits[] = {1, 1.5, 2, 2, 2.5, 3, 3, 3, 3.5, 4, 4, 5, 6};
const int kFirstYear = 2019;
// Students are split into kYears entry years from kFirstYear, and each student's scores are spread
// over kSemesters terms.
const int kYears = 4;
const int kSemesters = 8;
const int kClassSize = 30;

// The element count of a C array as an int, for use with random() %.
template <typename T, std::size_t N>
constexpr int Count(const T (&)[N]) { return int(N); }

class Db {
public:
    explicit Db(const QString &path)
    {
        // Opens an existing file only, without SQLITE_OPEN_CREATE, so DatabaseFile::Create must
        // already have made it.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("open");
    }
    ~Db() { sqlite3_close_v2(db_); }
    void exec(const char *sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    [[noreturn]] void fail(const char *what)
    {
        // Reads the connection's latest error, so it must be called right after the failing call.
        throw DbError(DbError::Kind::Statement,
                      QStringLiteral("生成数据失败（%1）：%2").arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(db_))));
    }
    sqlite3 *handle() { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

// One prepared INSERT, bound and stepped row by row.
class Insert {
public:
    Insert(Db &db, const char *sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK)
            db.fail(sql);
    }
    ~Insert() { sqlite3_finalize(stmt_); }
    Insert &text(int i, const std::string &value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as CourseNumber's
        // result may be gone before run().
        sqlite3_bind_text(stmt_, i, value.data(), int(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Insert &number(int i, double value)
    {
        // Whole numbers are stored as integers, as a box's "85" would be.
        if (value == std::floor(value))
            sqlite3_bind_int64(stmt_, i, sqlite3_int64(value));
        else
            sqlite3_bind_double(stmt_, i, value);
        return *this;
    }
    void run()
    {
        // An INSERT yields no rows, so anything but SQLITE_DONE is an error. Reset lets the next
        // row reuse the statement; bindings stay until they are overwritten.
        if (sqlite3_step(stmt_) != SQLITE_DONE)
            db_.fail("insert");
        sqlite3_reset(stmt_);
    }

private:
    Db &db_;
    sqlite3_stmt *stmt_ = nullptr;
};

std::string Format(const char *format, int a, int b = 0, int c = 0)
{
    char buffer[64];
    // Every format here takes at most three ints; arguments the format does not use are ignored.
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

int EntryYear(int student, int students)
{
    // Spreads indexes evenly over the years. With 10 students, 0–2 enter in the first year, 3–4 in
    // the second, 5–7 in the third and 8–9 in the fourth. qint64 keeps student × kYears from
    // overflowing.
    return kFirstYear + int(qint64(student) * kYears / students);
}

// Numbered from 000001 within each year of entry.
std::string StudentNumber(int student, int students)
{
    const int year = EntryYear(student, students);
    // first is the lowest index with this entry year, the ceiling of (year − kFirstYear) ×
    // students / kYears. With 10 students the third year starts at (20 + 3) / 4 = 5, so index 7
    // gets serial 000003.
    const int first = int((qint64(year - kFirstYear) * students + kYears - 1) / kYears);
    return Format("%d%06d", year, student - first + 1);
}

std::string CourseNumber(int course)
{
    // Twenty prefixes are cycled by course % 20, with a serial from course / 20: course 0 is
    // B010001 and course 21 is B020002.
    return Format("B%02d%04d", course % 20 + 1, course / 20 + 1);
}

std::string Semester(int entryYear, int index)
{
    // index counts terms from entry, two per year: index 3 is the second term of the year after
    // entry.
    const int year = entryYear + index / 2;
    return Format("%d-%d-%d", year, year + 1, index % 2 + 1);
}

void FillStudents(Db &db, int students, std::mt19937 &random)
{
    Insert insert(db, "INSERT INTO stud VALUES (?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < students; ++i) {
        const std::string number = StudentNumber(i, students);
        const int year = EntryYear(i, students);
        // substr(4) is the six-digit serial after the year, so each class is 30 consecutive
        // students of one entry year.
        const int classIndex = (std::stoi(number.substr(4)) - 1) / kClassSize;
        // Majors cycle across the classes of a year. The suffix is the year's last two digits and
        // the round: class index 20 of the year 2020 is kMajors[0] followed by "2002".
        const std::string className = kMajors[classIndex % Count(kMajors)]
            + Format("%02d%02d", year % 100, classIndex / Count(kMajors) + 1);
        std::string name = kSurnames[random() % Count(kSurnames)];
        name += kGivenChars[random() % Count(kGivenChars)];
        // Two times in three the given name gets a second character.
        if (random() % 3 != 0)
            name += kGivenChars[random() % Count(kGivenChars)];
        const char *const prefixes[] = {"138", "139", "150", "151", "158", "186", "187", "135"};
        // The modulo gives up to eight digits, and %08d pads them with zeros.
        const std::string phone = prefixes[random() % 8] + Format("%08d", int(random() % 100000000));
        insert.text(1, number)
            .text(2, name)
            .text(3, random() % 2 ? "男" : "女")
            .text(4, className)
            .text(5, std::to_string(year))
            .text(6, phone)
            .run();
    }
}

void FillCourses(Db &db, int courses, std::mt19937 &random)
{
    Insert insert(db, "INSERT INTO course VALUES (?, ?, ?)");
    const int kinds = Count(kSubjects) * Count(kSubjectSuffixes);
    for (int i = 0; i < courses; ++i) {
        std::string name = kSubjects[i % Count(kSubjects)];
        // Subjects cycle first, and the suffix changes once per full round of subjects.
        name += kSubjectSuffixes[(i / Count(kSubjects)) % Count(kSubjectSuffixes)];
        if (i >= kinds)
            name += Format("%d", i / kinds + 1);
        insert.text(1, CourseNumber(i)).text(2, name).number(3, kCredits[random() % Count(kCredits)]).run();
    }
}

void FillScores(Db &db, const SchoolSize &size, std::mt19937 &random)
{
    Insert insert(db, "INSERT INTO score VALUES (?, ?, ?, ?)");
    std::normal_distribution<double> spread(0.0, 10.0);
    std::uniform_real_distribution<double> ability(55.0, 92.0);
    // Spreads the scores as evenly as possible: 7 scores over 3 students gives base 2 and extra 1,
    // so student 0 takes 3 and the others take 2.
    const int base = size.scores / size.students;
    const int extra = size.scores % size.students;
    for (int i = 0; i < size.students; ++i) {
        const int taken = base + (i < extra ? 1 : 0);
        if (taken == 0)
            continue;
        const std::string number = StudentNumber(i, size.students);
        const int entry = EntryYear(i, size.students);
        // Distinct courses: a walk through all of them with a step coprime
        // to their number visits each one at most once.
        int step = 1 + int(random() % size.courses);
        // Steps up from the random value until one is coprime; 1 is coprime to any count, so the
        // loop ends. With 6 courses, step 4 becomes 5.
        while (std::gcd(step, size.courses) != 1)
            step = step % size.courses + 1;
        const int start = int(random() % size.courses);
        // One ability level per student, so each student's scores cluster around it with noise of
        // standard deviation 10, rounded and clamped to 0–100.
        const double level = ability(random);
        for (int t = 0; t < taken; ++t) {
            // taken never exceeds size.courses, because scores ≤ students × courses, so every t
            // here reaches a different course. qint64 keeps t × step from overflowing.
            const int course = int((start + qint64(t) * step) % size.courses);
            double score = std::clamp(std::round(level + spread(random)), 0.0, 100.0);
            // About one score in seven gets .5 added; a score of 100 is left out, so none goes
            // above 100.
            if (score < 100 && random() % 7 == 0)
                score += 0.5;
            insert.text(1, number)
                .text(2, CourseNumber(course))
                .number(3, score)
                .text(4, Semester(entry, int(qint64(t) * kSemesters / taken)))
                .run();
        }
    }
}

// One import's audit rows, written by the engine from the rows it names.
void AuditImport(Db &db, int import, const char *operation, const char *table, const char *key, const char *before,
                 const char *after, qint64 rows)
{
    const char *const clerks[] = {"zpx", "教务处王老师", "教务处李老师"};
    // The import number sets the time: the day cycles through 1–28 and the month advances every 28
    // imports, so import 30 falls on month 2, day 3.
    const std::string time = Format("2024-%02d-%02dT08:30:00.000Z", 1 + import / 28 % 12, 1 + import % 28);
    // One INSERT … SELECT copies up to `rows` source rows in rowid order. key, before and after
    // are SQL expressions evaluated on each source row.
    const std::string sql = std::string("INSERT INTO audit (时间, 用户名, 操作, 表, 键, 原值, 新值) SELECT '") + time
        + "', '" + clerks[import % 3] + "', '" + operation + "', '" + table + "', " + key + ", " + before + ", " + after
        + " FROM " + table + " ORDER BY rowid LIMIT " + std::to_string(rows);
    db.exec(sql.c_str());
}

void FillAudit(Db &db, const SchoolSize &size)
{
    qint64 left = size.audit;
    // take hands out what is left of size.audit, so the total never exceeds it: an audit of 150
    // with 100 students gives the students 100 rows and the courses at most 50.
    auto take = [&left](qint64 rows) {
        const qint64 taken = std::min(left, rows);
        left -= taken;
        return taken;
    };
    AuditImport(db, 0, "添加", "stud", "学号", "''",
                "json_object('学号', 学号, '姓名', 姓名, '性别', 性别, '班级', 班级, '年级', 年级, '联系电话', 联系电话)",
                take(size.students));
    AuditImport(db, 1, "添加", "course", "课程编号", "''", "json_object('课程编号', 课程编号, '课程名称', 课程名称, '学分', 学分)",
                take(size.courses));
    const char *score = "json_object('学号', 学号, '课程编号', 课程编号, '分数', %s, '开课学期', 开课学期)";
    char now[160], old[160];
    std::snprintf(now, sizeof now, score, "分数");
    // A changed import's old value is 5 below the score, floored at 0.
    std::snprintf(old, sizeof old, score, "max(分数 - 5, 0)");
    // Score imports repeat, each up to a million rows from the start of the table, until the
    // budget is spent. The first counts as an addition and the later ones as changes. With no
    // scores the loop is skipped and any budget left goes unused.
    for (int import = 2; left > 0 && size.scores > 0; ++import) {
        const bool first = import == 2;
        AuditImport(db, import, first ? "添加" : "修改", "score", "学号 || ' / ' || 课程编号", first ? "''" : old, now,
                    take(std::min(size.scores, 1000000)));
    }
}

void RemoveDatabase(const QString &path)
{
    // Also deletes SQLite's side files, so a failed run leaves nothing behind.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

void GenerateSchool(const QString &path, const SchoolSize &size, const QString &adminName,
                    const QString &adminPassword)
{
    // Checked before anything is created, so bad sizes leave no file. At least one student and one
    // course are needed because FillScores divides by both.
    if (size.students < 1 || size.courses < 1 || size.scores < 0 || size.audit < 0)
        throw DbError(DbError::Kind::Statement, QStringLiteral("学生和课程至少各一个。"));
    // The qint64 casts keep students × courses from overflowing int.
    if (qint64(size.scores) > qint64(size.students) * size.courses)
        throw DbError(DbError::Kind::Statement, QStringLiteral("成绩数超过了学生与课程的组合数。"));

    DatabaseFile::Create(path, adminName, adminPassword);
    try {
        Db db(path);
        // Nothing to protect while the file is being made: no journal, no
        // syncing, then the program's own settings back at the end.
        db.exec("PRAGMA journal_mode = OFF");
        db.exec("PRAGMA synchronous = OFF");
        // A negative cache_size counts kibibytes: 262144 KiB is 256 MiB of page cache for this
        // connection.
        db.exec("PRAGMA cache_size = -262144");
        db.exec("BEGIN");
        // One generator is drawn from in call order, so changing an earlier fill changes every
        // later row.
        std::mt19937 random(20190901);
        FillStudents(db, size.students, random);
        FillCourses(db, size.courses, random);
        FillScores(db, size, random);
        FillAudit(db, size);
        db.exec("COMMIT");
        db.exec("PRAGMA journal_mode = WAL");
    } catch (...) {
        // Db has already closed, because its scope ended with the try block, so the files can be
        // removed before the error is passed on.
        RemoveDatabase(path);
        throw;
    }
}
