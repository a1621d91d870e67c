-- Views as earlier versions of the program made them in a database file.
-- `varnok-db upgrade` (and a restore, on its copy) makes such a view again
-- as schema.sql defines it; a view defined any other way is left as it is.

-- Before the cumulative figures were kept per student (score_totals).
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

-- With score_totals, a year's ranks counted over its students on each reading.
CREATE VIEW Q_score_Total_JD AS
WITH year_ranks AS MATERIALIZED (
    SELECT c.年级 AS 年级, c.排名值 AS 排名值,
           1 + coalesce(sum(c.人数) OVER (PARTITION BY c.年级 ORDER BY c.排名值 DESC
                                           ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS 名次
    FROM (SELECT 年级, 排名值, count(*) AS 人数 FROM score_totals
          WHERE 年级 IS NOT NULL AND 排名值 IS NOT NULL
          GROUP BY 年级, 排名值) AS c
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
