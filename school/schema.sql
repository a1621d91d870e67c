-- The Varnok database: four tables and the two grade point views.
-- Column order matters: the browsers read course and score rows by position.

PRAGMA journal_mode = WAL;

CREATE TABLE users (
    用户名 TEXT NOT NULL PRIMARY KEY,
    密码   TEXT NOT NULL,
    角色   TEXT
);

CREATE TABLE stud (
    学号     TEXT NOT NULL PRIMARY KEY,
    姓名     TEXT NOT NULL,
    性别     TEXT NOT NULL DEFAULT '',
    班级     TEXT NOT NULL DEFAULT '',
    年级     TEXT NOT NULL DEFAULT '',
    联系电话 TEXT NOT NULL DEFAULT ''
);

-- NUMERIC affinity turns '3' into 3 and '2.5' into 2.5; the check refuses
-- whatever text is left over, so a typo never lands in a computed column,
-- and the infinity that '1e309' becomes (no finite number exceeds the
-- largest double). Credits are never negative.
CREATE TABLE course (
    课程编号 TEXT NOT NULL PRIMARY KEY,
    课程名称 TEXT NOT NULL,
    学分     NUMERIC NOT NULL CONSTRAINT 学分 CHECK (typeof(学分) IN ('integer', 'real') AND 学分 >= 0
                                                  AND abs(学分) <= 1.7976931348623157e308)
);

CREATE TABLE score (
    学号     TEXT NOT NULL,
    课程编号 TEXT NOT NULL,
    分数     NUMERIC NOT NULL CONSTRAINT 分数 CHECK (typeof(分数) IN ('integer', 'real')
                                                  AND abs(分数) <= 1.7976931348623157e308),
    开课学期 TEXT NOT NULL,
    PRIMARY KEY (学号, 课程编号)
);

-- The grade point views walk this index in 学号, 开课学期 order, so that their
-- listings stream without sorting; with 课程编号 and 分数 in it they never
-- need the table's rows.
CREATE INDEX score_student_term ON score (学号, 开课学期, 课程编号, 分数);

-- Serves one course's scores, by semester, for the course statistics.
CREATE INDEX score_course_term ON score (课程编号, 开课学期);

-- Every score with its grade point. Scores whose student or course has been
-- deleted still appear, with the missing name, course name and credits empty.
CREATE VIEW Q_score AS
SELECT s.学号      AS 学号,
       st.姓名     AS 姓名,
       s.课程编号  AS 课程编号,
       c.课程名称  AS 课程名称,
       c.学分      AS 学分,
       s.开课学期  AS 开课学期,
       s.分数      AS 分数,
       CASE
           WHEN s.分数 >= 90 THEN 4
           WHEN s.分数 < 60 THEN 0
           ELSE 1 + 0.5 * CAST((s.分数 - 60) / 5 AS INTEGER)
       END         AS 绩点
FROM score AS s
LEFT JOIN stud AS st ON st.学号 = s.学号
LEFT JOIN course AS c ON c.课程编号 = s.课程编号;

-- Credit-weighted average grade point per student and semester: one row per
-- semester's first score (by 课程编号), the average over all of them.
-- Written without GROUP BY so that a listing in 学号, 开课学期 order walks the
-- index instead of sorting every group first. Scores of deleted courses carry
-- no credits and so weigh nothing; a semester whose credits sum to zero has no
-- average (empty), never a division error. The 1.0 keeps whole grade points
-- and whole credits from dividing as integers.
CREATE VIEW Q_score_Avg_JD AS
SELECT s.学号     AS 学号,
       st.姓名    AS 姓名,
       s.开课学期 AS 开课学期,
       (SELECT CASE
                   WHEN coalesce(sum(q.学分), 0) = 0 THEN NULL
                   ELSE printf('%.2f', 1.0 * sum(q.绩点 * q.学分) / sum(q.学分))
               END
        FROM Q_score AS q
        WHERE q.学号 = s.学号 AND q.开课学期 = s.开课学期) AS 平均绩点
FROM score AS s
LEFT JOIN stud AS st ON st.学号 = s.学号
WHERE s.课程编号 = (SELECT min(f.课程编号) FROM score AS f
                    WHERE f.学号 = s.学号 AND f.开课学期 = s.开课学期);

-- Each student's figures over all semesters: credits taken and passed, the
-- credit-weighted average grade point, failed courses, and the rank by that
-- average in the class and in the year. Ranks compare the average as shown
-- (two decimals): equal averages share a rank and the next rank skips
-- (1, 2, 2, 4). A student without an average, or without a class or year,
-- has no rank there.
CREATE VIEW Q_score_Total_JD AS
WITH per_student AS (
    SELECT q.学号 AS 学号,
           coalesce(sum(q.学分), 0) AS attempted,
           coalesce(sum(CASE WHEN q.分数 >= 60 THEN q.学分 END), 0) AS earned,
           sum(CASE WHEN q.分数 < 60 THEN 1 ELSE 0 END) AS failed,
           sum(q.绩点 * q.学分) AS weighted
    FROM Q_score AS q
    GROUP BY q.学号
),
averaged AS (
    SELECT st.学号 AS 学号, st.姓名 AS 姓名, st.班级 AS 班级, st.年级 AS 年级,
           coalesce(p.attempted, 0) AS 修读学分,
           coalesce(p.earned, 0) AS 获得学分,
           CASE WHEN coalesce(p.attempted, 0) = 0 THEN NULL
                ELSE printf('%.2f', 1.0 * p.weighted / p.attempted) END AS 累计平均绩点,
           coalesce(p.failed, 0) AS 不及格门数
    FROM stud AS st
    LEFT JOIN per_student AS p ON p.学号 = st.学号
)
SELECT 学号, 姓名, 班级, 年级, 修读学分, 获得学分, 累计平均绩点, 不及格门数,
       CASE WHEN 累计平均绩点 IS NULL OR 班级 = '' THEN NULL
            ELSE rank() OVER (PARTITION BY 班级, 累计平均绩点 IS NULL ORDER BY CAST(累计平均绩点 AS REAL) DESC) END AS 班级排名,
       CASE WHEN 累计平均绩点 IS NULL OR 年级 = '' THEN NULL
            ELSE rank() OVER (PARTITION BY 年级, 累计平均绩点 IS NULL ORDER BY CAST(累计平均绩点 AS REAL) DESC) END AS 年级排名
FROM averaged;

-- Who changed which account, student, course or score, and when: one row per add,
-- change or delete, written in the same transaction as the change. 时间 is
-- UTC in ISO 8601; 原值 and 新值 are the row's columns as a JSON object
-- (empty before an add and after a delete); a password is never written
-- there, only that it changed. Rows are only ever added.
CREATE TABLE audit (
    编号   INTEGER PRIMARY KEY,
    时间   TEXT NOT NULL,
    用户名 TEXT NOT NULL,
    操作   TEXT NOT NULL,
    表     TEXT NOT NULL,
    键     TEXT NOT NULL,
    原值   TEXT NOT NULL DEFAULT '',
    新值   TEXT NOT NULL DEFAULT ''
);

CREATE TRIGGER audit_keep_rows BEFORE UPDATE ON audit
BEGIN
    SELECT RAISE(ABORT, '操作记录不能修改或删除');
END;

CREATE TRIGGER audit_keep_rows_deleted BEFORE DELETE ON audit
BEGIN
    SELECT RAISE(ABORT, '操作记录不能修改或删除');
END;

-- Rows are only ever added at the end. With recursive_triggers off a REPLACE
-- deletes the row it overwrites without firing the delete trigger, so an
-- insert naming an existing or lower 编号 is refused before it is made (an
-- insert that names none reads -1 here), and after it, whatever number it
-- took, when it did not land past every other row.
CREATE TRIGGER audit_no_old_numbers BEFORE INSERT ON audit
WHEN NEW.编号 <> -1 AND NEW.编号 <= (SELECT coalesce(max(编号), 0) FROM audit)
BEGIN
    SELECT RAISE(ABORT, '操作记录只能在末尾添加，不能覆盖或插入旧编号');
END;

CREATE TRIGGER audit_numbers_rise AFTER INSERT ON audit
WHEN NEW.编号 < 1 OR NEW.编号 < (SELECT max(编号) FROM audit)
BEGIN
    SELECT RAISE(ABORT, '操作记录只能在末尾添加，不能覆盖或插入旧编号');
END;
