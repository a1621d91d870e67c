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

-- Credit-weighted average grade point per student and semester. A semester
-- whose credits sum to zero has no average (empty). Two decimals exactly as
-- SQLite prints them: the double's exact value (scaled by 2^50 to a whole
-- number, so nothing is lost on the way to numeric) plus 0.005, cut after
-- the second decimal. 3.125 reads 3.13, and 2.675, stored a hair below,
-- reads 2.67.
CREATE VIEW Q_score_Avg_JD AS
SELECT a.学号     AS 学号,
       a.姓名     AS 姓名,
       a.开课学期 AS 开课学期,
       CASE
           WHEN a.平均 IS NULL THEN NULL
           WHEN abs(a.平均) < 8000 THEN
               to_char(CAST(sign(a.平均) AS numeric)
                       * trunc(CAST(abs(CAST(a.平均 * 1125899906842624 AS bigint)) AS numeric) / 1125899906842624 + 0.005, 2),
                       'FM999999999990.00')
           ELSE to_char(a.平均, 'FM999999999990.00')
       END        AS 平均绩点
FROM (SELECT q.学号      AS 学号,
             min(q.姓名) AS 姓名,
             q.开课学期  AS 开课学期,
             sum(q.绩点 * q.学分) / nullif(sum(q.学分), 0) AS 平均
      FROM Q_score AS q
      GROUP BY q.学号, q.开课学期) AS a;
