-- Views and functions as earlier versions of the program made them on a
-- server. `varnok-db upgrade` makes such a view or function again as
-- schema_pg.sql (or, for the audit's, roles_pg.sql) defines it: the
-- server's own text of a view is compared, and of a function its body. One
-- defined any other way is left as it is.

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

-- With score_totals, its ranks hash-joined: sorted every student before the first row.
CREATE VIEW Q_score_Total_JD AS
WITH counted AS (
    SELECT 班级, 年级, 排名值 FROM score_totals WHERE 排名值 IS NOT NULL
),
class_ranks AS (
    SELECT c.班级 AS 班级, c.排名值 AS 排名值,
           CAST(1 + coalesce(sum(c.人数) OVER (PARTITION BY c.班级 ORDER BY c.排名值 DESC
                                                ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS bigint) AS 名次
    FROM (SELECT 班级, 排名值, count(*) AS 人数 FROM counted WHERE 班级 IS NOT NULL GROUP BY 班级, 排名值) AS c
),
year_ranks AS (
    SELECT c.年级 AS 年级, c.排名值 AS 排名值,
           CAST(1 + coalesce(sum(c.人数) OVER (PARTITION BY c.年级 ORDER BY c.排名值 DESC
                                                ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS bigint) AS 名次
    FROM (SELECT 年级, 排名值, count(*) AS 人数 FROM counted WHERE 年级 IS NOT NULL GROUP BY 年级, 排名值) AS c
)
SELECT st.学号 AS 学号, st.姓名 AS 姓名, st.班级 AS 班级, st.年级 AS 年级,
       coalesce(t.修读学分, 0) AS 修读学分,
       coalesce(t.获得学分, 0) AS 获得学分,
       t.累计平均绩点 AS 累计平均绩点,
       coalesce(t.不及格门数, 0) AS 不及格门数,
       CASE WHEN t.累计平均绩点 IS NULL OR st.班级 = '' THEN NULL ELSE cr.名次 END AS 班级排名,
       CASE WHEN t.累计平均绩点 IS NULL OR st.年级 = '' THEN NULL ELSE yr.名次 END AS 年级排名
FROM stud AS st
LEFT JOIN score_totals AS t ON t.学号 = st.学号
LEFT JOIN class_ranks AS cr ON cr.班级 = t.班级 AND cr.排名值 = t.排名值
LEFT JOIN year_ranks AS yr ON yr.年级 = t.年级 AND yr.排名值 = t.排名值;

-- The sums written by a join with score_totals, planned from the table's
-- row count as the server last counted it.
CREATE FUNCTION varnok_refresh_totals(students text[]) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    IF cardinality(students) = 0 THEN
        RETURN;
    END IF;
    INSERT INTO score_totals (学号, 修读学分, 获得学分, 不及格门数)
    SELECT DISTINCT u.学号, 0, 0, 0 FROM unnest(students) AS u(学号) ORDER BY 1
    ON CONFLICT (学号) DO NOTHING;
    PERFORM 1 FROM score_totals WHERE 学号 = ANY (students) ORDER BY 学号 FOR UPDATE;
    UPDATE score_totals AS t
    SET 班级 = st.班级, 年级 = st.年级, 修读学分 = f.修读学分, 获得学分 = f.获得学分,
        不及格门数 = f.不及格门数, 加权绩点 = f.加权绩点, 累计平均绩点 = f.累计平均绩点, 排名值 = f.排名值
    FROM score_totals_fresh AS f LEFT JOIN stud AS st ON st.学号 = f.学号
    WHERE t.学号 = f.学号 AND f.学号 = ANY (students);
    DELETE FROM score_totals AS t
    WHERE t.学号 = ANY (students) AND NOT EXISTS (SELECT 1 FROM score AS s WHERE s.学号 = t.学号);
END
$$;

-- The added rows' audit made by three function calls a row.
CREATE FUNCTION varnok_audit_added() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    INSERT INTO public.audit (时间, 用户名, 操作, 表, 键, 原值, 新值)
    SELECT public.varnok_audit_time(), session_user, '添加', TG_TABLE_NAME,
           public.varnok_audit_key(row_to_json(a), TG_ARGV), '', public.varnok_audit_values(row_to_json(a), NULL)
    FROM added AS a;
    RETURN NULL;
END
$$;
