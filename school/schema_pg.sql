-- The Varnok database on a PostgreSQL server: the same tables, columns,
-- keys, checks and views as schema.sql, with the same results. Text columns
-- compare and sort byte by byte (COLLATE "C"), as SQLite's do: keys and user
-- names are case-sensitive and every desk sorts alike whatever the server's
-- locale. Numbers are double precision, as SQLite keeps them, so that 85
-- reads "85" and 85.5 reads "85.5" on both engines.

CREATE TABLE users (
    用户名 text COLLATE "C" NOT NULL PRIMARY KEY,
    密码   text COLLATE "C" NOT NULL,
    角色   text COLLATE "C"
);

CREATE TABLE stud (
    学号     text COLLATE "C" NOT NULL PRIMARY KEY,
    姓名     text COLLATE "C" NOT NULL,
    性别     text COLLATE "C" NOT NULL DEFAULT '',
    班级     text COLLATE "C" NOT NULL DEFAULT '',
    年级     text COLLATE "C" NOT NULL DEFAULT '',
    联系电话 text COLLATE "C" NOT NULL DEFAULT ''
);

-- Text that is not a number is refused by the column's type; the check
-- refuses the special values the type would take ("NaN", "Infinity").
-- Credits are never negative.
CREATE TABLE course (
    课程编号 text COLLATE "C" NOT NULL PRIMARY KEY,
    课程名称 text COLLATE "C" NOT NULL,
    学分     double precision NOT NULL
             CONSTRAINT 学分 CHECK (学分 <> 'NaN' AND 学分 >= 0 AND 学分 < 'Infinity')
);

CREATE TABLE score (
    学号     text COLLATE "C" NOT NULL,
    课程编号 text COLLATE "C" NOT NULL,
    分数     double precision NOT NULL
             CONSTRAINT 分数 CHECK (分数 <> 'NaN' AND 分数 > '-Infinity' AND 分数 < 'Infinity'),
    开课学期 text COLLATE "C" NOT NULL,
    PRIMARY KEY (学号, 课程编号)
);

-- Serves the per-semester grouping and the views' sort order.
CREATE INDEX score_student_term ON score (学号, 开课学期);

-- Serves one course's scores, by semester, for the course statistics.
CREATE INDEX score_course_term ON score (课程编号, 开课学期);

-- An average with two decimals exactly as SQLite prints it: the double's
-- exact value (scaled by 2^50 to a whole number, so that nothing is lost on
-- the way to numeric) plus 0.005, cut after the second decimal. 3.125 reads
-- 3.13, and 2.675, stored a hair below, reads 2.67.
CREATE FUNCTION varnok_two_decimals(v double precision) RETURNS text
IMMUTABLE LANGUAGE sql AS $$
    SELECT CASE
               WHEN v IS NULL THEN NULL
               WHEN abs(v) < 8000 THEN
                   to_char(CAST(sign(v) AS numeric)
                           * trunc(CAST(abs(CAST(v * 1125899906842624 AS bigint)) AS numeric) / 1125899906842624 + 0.005, 2),
                           'FM999999999990.00')
               ELSE to_char(v, 'FM999999999990.00')
           END
$$;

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
           WHEN s.分数 >= 90 THEN CAST(4 AS double precision)
           WHEN s.分数 < 60 THEN CAST(0 AS double precision)
           ELSE 1 + CAST(0.5 AS double precision) * trunc((s.分数 - 60) / 5)
       END         AS 绩点
FROM score AS s
LEFT JOIN stud AS st ON st.学号 = s.学号
LEFT JOIN course AS c ON c.课程编号 = s.课程编号;

-- Credit-weighted average grade point per student and semester. Scores of
-- deleted courses carry no credits and so weigh nothing; a semester whose
-- credits sum to zero has no average (empty), never a division error.
CREATE VIEW Q_score_Avg_JD AS
SELECT q.学号      AS 学号,
       min(q.姓名) AS 姓名,
       q.开课学期  AS 开课学期,
       varnok_two_decimals(sum(q.绩点 * q.学分) / nullif(sum(q.学分), 0)) AS 平均绩点
FROM Q_score AS q
GROUP BY q.学号, q.开课学期;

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
           varnok_two_decimals(p.weighted / nullif(p.attempted, 0)) AS 累计平均绩点,
           coalesce(p.failed, 0) AS 不及格门数
    FROM stud AS st
    LEFT JOIN per_student AS p ON p.学号 = st.学号
)
SELECT 学号, 姓名, 班级, 年级, 修读学分, 获得学分, 累计平均绩点, 不及格门数,
       CASE WHEN 累计平均绩点 IS NULL OR 班级 = '' THEN NULL
            ELSE rank() OVER (PARTITION BY 班级, 累计平均绩点 IS NULL
                              ORDER BY CAST(累计平均绩点 AS double precision) DESC) END AS 班级排名,
       CASE WHEN 累计平均绩点 IS NULL OR 年级 = '' THEN NULL
            ELSE rank() OVER (PARTITION BY 年级, 累计平均绩点 IS NULL
                              ORDER BY CAST(累计平均绩点 AS double precision) DESC) END AS 年级排名
FROM averaged;

-- Who changed which student, course or score, and when: one row per add,
-- change or delete, written in the same transaction as the change. 时间 is
-- UTC in ISO 8601; 原值 and 新值 are the row's columns as a JSON object
-- (empty before an add and after a delete). Rows are only ever added.
CREATE TABLE audit (
    编号   bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    时间   text COLLATE "C" NOT NULL,
    用户名 text COLLATE "C" NOT NULL,
    操作   text COLLATE "C" NOT NULL,
    表     text COLLATE "C" NOT NULL,
    键     text COLLATE "C" NOT NULL,
    原值   text COLLATE "C" NOT NULL DEFAULT '',
    新值   text COLLATE "C" NOT NULL DEFAULT ''
);

CREATE FUNCTION audit_keep_rows() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION '操作记录不能修改或删除';
END
$$;

CREATE TRIGGER audit_keep_rows BEFORE UPDATE OR DELETE ON audit
FOR EACH ROW EXECUTE FUNCTION audit_keep_rows();
