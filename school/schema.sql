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

-- ---- The cumulative figures, kept per student ----
-- Each student's sums over his scores, so that Q_score_Total_JD reads them
-- instead of grouping every score before its first row. The triggers below
-- keep them in the same transaction as every write of score, course and
-- stud, whatever writes (a window, an import, the sqlite3 shell). An added
-- score is added to the sums; any other change sums the student's scores
-- afresh (score_totals_fresh), so nothing drifts by subtracting. 班级 and
-- 年级 are the student's (empty while stud has no row for the 学号), 排名值
-- the average as shown, as a number: the ranks are counted in the two
-- indexes below. The sums have no declared type: they keep the type the sum
-- of the scores gives (3, or 4.5).
CREATE TABLE score_totals (
    学号         TEXT NOT NULL PRIMARY KEY,
    班级         TEXT,
    年级         TEXT,
    修读学分,
    获得学分,
    不及格门数,
    加权绩点,
    累计平均绩点 TEXT,
    排名值       REAL
);

CREATE INDEX score_totals_class ON score_totals (班级, 排名值);
CREATE INDEX score_totals_year ON score_totals (年级, 排名值);

-- How many students of a year hold each average (排名值), kept with
-- score_totals by the triggers below, so that a reading finds a year's ranks
-- in at most 401 rows instead of counting the year's students. A file has
-- one writer at a time, so no desk waits on these rows longer than on the
-- file itself. Counts are whole numbers: adding and subtracting never drifts.
CREATE TABLE score_rank_counts (
    年级   TEXT NOT NULL,
    排名值 REAL NOT NULL,
    人数   INTEGER NOT NULL,
    PRIMARY KEY (年级, 排名值)
) WITHOUT ROWID;

-- What score_totals holds, summed from the scores as they are. The 1.0
-- keeps whole grade points and whole credits from dividing as integers.
CREATE VIEW score_totals_fresh AS
SELECT f.*, CAST(f.累计平均绩点 AS REAL) AS 排名值
FROM (SELECT q.学号 AS 学号,
             coalesce(sum(q.学分), 0) AS 修读学分,
             coalesce(sum(CASE WHEN q.分数 >= 60 THEN q.学分 END), 0) AS 获得学分,
             sum(CASE WHEN q.分数 < 60 THEN 1 ELSE 0 END) AS 不及格门数,
             sum(q.绩点 * q.学分) AS 加权绩点,
             CASE WHEN coalesce(sum(q.学分), 0) = 0 THEN NULL
                  ELSE printf('%.2f', 1.0 * sum(q.绩点 * q.学分) / sum(q.学分)) END AS 累计平均绩点
      FROM Q_score AS q
      GROUP BY q.学号) AS f;

-- Each student's figures over all semesters: credits taken and passed, the
-- credit-weighted average grade point, failed courses, and the rank by that
-- average in the class and in the year. Ranks compare the average as shown
-- (two decimals): equal averages share a rank and the next rank skips
-- (1, 2, 2, 4). A student without an average, or without a class or year,
-- has no rank there. A class rank counts the class's better averages in
-- score_totals_class; a year rank is looked up in the year's averages and
-- how many hold each, read once per reading from score_rank_counts (at most
-- 401 rows a year).
CREATE VIEW Q_score_Total_JD AS
WITH year_ranks AS MATERIALIZED (
    SELECT c.年级 AS 年级, c.排名值 AS 排名值,
           1 + coalesce(sum(c.人数) OVER (PARTITION BY c.年级 ORDER BY c.排名值 DESC
                                           ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS 名次
    FROM score_rank_counts AS c
)
SELECT st.学号 AS 学号, st.姓名 AS 姓名, st.班级 AS 班级, st.年级 AS 年级,
       coalesce(t.修读学分, 0) AS 修读学分,
       coalesce(t.获得学分, 0) AS 获得学分,
       t.累计平均绩点 AS 累计平均绩点,
       coalesce(t.不及格门数, 0) AS 不及格门数,
       CASE WHEN t.累计平均绩点 IS NULL OR st.班级 = '' THEN NULL
            ELSE 1 + (SELECT count(*) FROM score_totals AS o
                      WHERE o.班级 = st.班级 AND o.排名值 > t.排名值) END AS 班级排名,
       CASE WHEN t.累计平均绩点 IS NULL OR st.年级 = '' THEN NULL
            ELSE (SELECT r.名次 FROM year_ranks AS r
                  WHERE r.年级 = st.年级 AND r.排名值 = t.排名值) END AS 年级排名
FROM stud AS st
LEFT JOIN score_totals AS t ON t.学号 = st.学号;

-- An added score is added to its student's sums (the row made on his first
-- score), and the average set from the new sums.
CREATE TRIGGER score_totals_add AFTER INSERT ON score
BEGIN
    INSERT INTO score_totals (学号, 班级, 年级, 修读学分, 获得学分, 不及格门数, 加权绩点)
    SELECT q.学号, st.班级, st.年级, coalesce(q.学分, 0),
           coalesce(CASE WHEN q.分数 >= 60 THEN q.学分 END, 0),
           CASE WHEN q.分数 < 60 THEN 1 ELSE 0 END, q.绩点 * q.学分
    FROM Q_score AS q
    LEFT JOIN stud AS st ON st.学号 = q.学号
    WHERE q.学号 = NEW.学号 AND q.课程编号 = NEW.课程编号
    ON CONFLICT (学号) DO UPDATE SET
        修读学分 = 修读学分 + excluded.修读学分,
        获得学分 = 获得学分 + excluded.获得学分,
        不及格门数 = 不及格门数 + excluded.不及格门数,
        加权绩点 = CASE WHEN 加权绩点 IS NULL THEN excluded.加权绩点
                        WHEN excluded.加权绩点 IS NULL THEN 加权绩点
                        ELSE 加权绩点 + excluded.加权绩点 END;
    UPDATE score_totals
    SET (累计平均绩点, 排名值) = (SELECT a, CAST(a AS REAL)
                                  FROM (SELECT CASE WHEN 修读学分 = 0 THEN NULL
                                                    ELSE printf('%.2f', 1.0 * 加权绩点 / 修读学分) END AS a))
    WHERE 学号 = NEW.学号;
END;

CREATE TRIGGER score_totals_change AFTER UPDATE OF 学号, 课程编号, 分数 ON score
WHEN OLD.学号 IS NOT NEW.学号 OR OLD.课程编号 IS NOT NEW.课程编号 OR OLD.分数 IS NOT NEW.分数
BEGIN
    DELETE FROM score_totals WHERE 学号 IN (OLD.学号, NEW.学号);
    INSERT INTO score_totals
    SELECT f.学号, st.班级, st.年级, f.修读学分, f.获得学分, f.不及格门数, f.加权绩点, f.累计平均绩点, f.排名值
    FROM score_totals_fresh AS f LEFT JOIN stud AS st ON st.学号 = f.学号
    WHERE f.学号 IN (OLD.学号, NEW.学号);
END;

CREATE TRIGGER score_totals_remove AFTER DELETE ON score
BEGIN
    DELETE FROM score_totals WHERE 学号 = OLD.学号;
    INSERT INTO score_totals
    SELECT f.学号, st.班级, st.年级, f.修读学分, f.获得学分, f.不及格门数, f.加权绩点, f.累计平均绩点, f.排名值
    FROM score_totals_fresh AS f LEFT JOIN stud AS st ON st.学号 = f.学号
    WHERE f.学号 = OLD.学号;
END;

-- A course's credits weigh in every score of it: its students are summed
-- afresh when it is added (scores may name it already), changed or deleted.
CREATE TRIGGER course_totals_add AFTER INSERT ON course
BEGIN
    DELETE FROM score_totals WHERE 学号 IN (SELECT 学号 FROM score WHERE 课程编号 = NEW.课程编号);
    INSERT INTO score_totals
    SELECT f.学号, st.班级, st.年级, f.修读学分, f.获得学分, f.不及格门数, f.加权绩点, f.累计平均绩点, f.排名值
    FROM score_totals_fresh AS f LEFT JOIN stud AS st ON st.学号 = f.学号
    WHERE f.学号 IN (SELECT 学号 FROM score WHERE 课程编号 = NEW.课程编号);
END;

CREATE TRIGGER course_totals_change AFTER UPDATE OF 课程编号, 学分 ON course
WHEN OLD.课程编号 IS NOT NEW.课程编号 OR OLD.学分 IS NOT NEW.学分
BEGIN
    DELETE FROM score_totals WHERE 学号 IN (SELECT 学号 FROM score WHERE 课程编号 IN (OLD.课程编号, NEW.课程编号));
    INSERT INTO score_totals
    SELECT f.学号, st.班级, st.年级, f.修读学分, f.获得学分, f.不及格门数, f.加权绩点, f.累计平均绩点, f.排名值
    FROM score_totals_fresh AS f LEFT JOIN stud AS st ON st.学号 = f.学号
    WHERE f.学号 IN (SELECT 学号 FROM score WHERE 课程编号 IN (OLD.课程编号, NEW.课程编号));
END;

CREATE TRIGGER course_totals_remove AFTER DELETE ON course
BEGIN
    DELETE FROM score_totals WHERE 学号 IN (SELECT 学号 FROM score WHERE 课程编号 = OLD.课程编号);
    INSERT INTO score_totals
    SELECT f.学号, st.班级, st.年级, f.修读学分, f.获得学分, f.不及格门数, f.加权绩点, f.累计平均绩点, f.排名值
    FROM score_totals_fresh AS f LEFT JOIN stud AS st ON st.学号 = f.学号
    WHERE f.学号 IN (SELECT 学号 FROM score WHERE 课程编号 = OLD.课程编号);
END;

-- A student's class and year go with his sums; without his stud row he is
-- in no class or year, and ranked nowhere.
CREATE TRIGGER stud_totals_add AFTER INSERT ON stud
BEGIN
    UPDATE score_totals SET 班级 = NEW.班级, 年级 = NEW.年级 WHERE 学号 = NEW.学号;
END;

CREATE TRIGGER stud_totals_change AFTER UPDATE OF 学号, 班级, 年级 ON stud
WHEN OLD.学号 IS NOT NEW.学号 OR OLD.班级 IS NOT NEW.班级 OR OLD.年级 IS NOT NEW.年级
BEGIN
    UPDATE score_totals SET 班级 = NULL, 年级 = NULL WHERE 学号 = OLD.学号;
    UPDATE score_totals SET 班级 = NEW.班级, 年级 = NEW.年级 WHERE 学号 = NEW.学号;
END;

CREATE TRIGGER stud_totals_remove AFTER DELETE ON stud
BEGIN
    UPDATE score_totals SET 班级 = NULL, 年级 = NULL WHERE 学号 = OLD.学号;
END;

-- A student's row of score_totals counted under his year and average.
CREATE TRIGGER score_rank_counts_add AFTER INSERT ON score_totals
WHEN NEW.年级 IS NOT NULL AND NEW.排名值 IS NOT NULL
BEGIN
    INSERT INTO score_rank_counts (年级, 排名值, 人数) VALUES (NEW.年级, NEW.排名值, 1)
    ON CONFLICT (年级, 排名值) DO UPDATE SET 人数 = 人数 + 1;
END;

CREATE TRIGGER score_rank_counts_remove AFTER DELETE ON score_totals
WHEN OLD.年级 IS NOT NULL AND OLD.排名值 IS NOT NULL
BEGIN
    UPDATE score_rank_counts SET 人数 = 人数 - 1 WHERE 年级 = OLD.年级 AND 排名值 = OLD.排名值;
    DELETE FROM score_rank_counts WHERE 年级 = OLD.年级 AND 排名值 = OLD.排名值 AND 人数 <= 0;
END;

CREATE TRIGGER score_rank_counts_change AFTER UPDATE OF 年级, 排名值 ON score_totals
WHEN OLD.年级 IS NOT NEW.年级 OR OLD.排名值 IS NOT NEW.排名值
BEGIN
    UPDATE score_rank_counts SET 人数 = 人数 - 1 WHERE 年级 = OLD.年级 AND 排名值 = OLD.排名值;
    DELETE FROM score_rank_counts WHERE 年级 = OLD.年级 AND 排名值 = OLD.排名值 AND 人数 <= 0;
    INSERT INTO score_rank_counts (年级, 排名值, 人数)
    SELECT NEW.年级, NEW.排名值, 1 WHERE NEW.年级 IS NOT NULL AND NEW.排名值 IS NOT NULL
    ON CONFLICT (年级, 排名值) DO UPDATE SET 人数 = 人数 + 1;
END;
