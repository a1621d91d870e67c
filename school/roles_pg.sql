-- Who may do what on a PostgreSQL server, whatever program or tool
-- connects. Each school's database has three roles of its own, named after
-- the database, so that two schools on one cluster never share rights:
--   {owner}  owns every table, view, function and trigger and logs in never;
--   {admin}  the group of the accounts whose 角色 is 管理员;
--   {staff}  the group of every other account.
-- Each account is a login role of the same name as its users row, member
-- of one of the two groups. The audit trail is written here, by triggers
-- that run as the owner, so that no account can write, change or skip it.
--
-- `varnok-db create` and `varnok-db upgrade` run this file after the tables
-- exist: the first part as the server administrator who runs the tool (the
-- database's owner, with CREATEROLE), the part after "-- as the owner" as
-- {owner}. The names in braces are filled in with the database's roles.

-- as the server administrator
CREATE ROLE {owner} NOLOGIN CREATEROLE;
CREATE ROLE {admin} NOLOGIN;
CREATE ROLE {staff} NOLOGIN;
-- The owner's functions put accounts into the two groups and take them out.
GRANT {admin} TO {owner} WITH ADMIN OPTION;
GRANT {staff} TO {owner} WITH ADMIN OPTION;
GRANT {owner} TO CURRENT_USER;
REVOKE ALL ON DATABASE {database} FROM PUBLIC;
GRANT CONNECT ON DATABASE {database} TO {admin}, {staff};
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE, CREATE ON SCHEMA public TO {owner};
GRANT USAGE ON SCHEMA public TO {admin}, {staff};

-- as the owner
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC;
REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC;
GRANT EXECUTE ON FUNCTION varnok_two_decimals(double precision) TO {admin}, {staff};

-- Every other account reads what its windows show, and of users only the
-- names and roles: never a password.
GRANT SELECT ON stud, course, score, Q_score, Q_score_Avg_JD, Q_score_Total_JD TO {staff};
-- (ctid: the program names the row it reads by it.)
GRANT SELECT (ctid, 用户名, 角色) ON users TO {staff};
-- Administrators read and write the school's tables and read the audit
-- trail; nobody but the owner writes it.
GRANT SELECT, INSERT, UPDATE, DELETE ON stud, course, score, users TO {admin};
GRANT SELECT ON audit, Q_score, Q_score_Avg_JD, Q_score_Total_JD TO {admin};

CREATE TRIGGER audit_keep_all_rows BEFORE TRUNCATE ON audit
FOR EACH STATEMENT EXECUTE FUNCTION audit_keep_rows();

-- The time of an audit row as the program writes it: ISO 8601, UTC, milliseconds.
CREATE FUNCTION varnok_audit_time() RETURNS text STABLE LANGUAGE sql
SET search_path = pg_catalog AS $$
    SELECT to_char(statement_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;

-- A row's key as the program writes it: the key columns' values joined by " / ".
CREATE FUNCTION varnok_audit_key(r json, keys text[]) RETURNS text IMMUTABLE LANGUAGE sql
SET search_path = pg_catalog AS $$
    SELECT string_agg(coalesce(r ->> k.name, ''), ' / ' ORDER BY k.n)
    FROM unnest(keys) WITH ORDINALITY AS k(name, n)
$$;

-- A row's values as the program writes them: a JSON object in column order,
-- without the password's hash; given the row before a change, a hash that
-- changed is named at the end with "（已更改）". No row: "".
CREATE FUNCTION varnok_audit_values(r json, before json) RETURNS text IMMUTABLE LANGUAGE sql
SET search_path = pg_catalog AS $$
    SELECT CASE WHEN r IS NULL THEN '' ELSE
           '{' || concat_ws(',',
                     string_agg(CAST(to_json(e.key) AS text) || ':' || CAST(e.value AS text), ',' ORDER BY e.n)
                         FILTER (WHERE e.key <> '密码'),
                     CASE WHEN before IS NOT NULL AND (r -> '密码') IS NOT NULL
                               AND (before ->> '密码') IS DISTINCT FROM (r ->> '密码')
                          THEN '"密码":"（已更改）"' END)
           || '}' END
    FROM json_each(r) WITH ORDINALITY AS e(key, value, n)
$$;

-- Rows added: one audit row each, written by one statement for the whole
-- insert, so that an import of a million rows is recorded at the cost of a
-- bulk write. The trigger's arguments are the table's key columns.
-- The key and the values are those varnok_audit_key and varnok_audit_values
-- make, spelled out for the table's own columns (each value as row_to_json
-- writes it, the password's hash left out): three calls of those functions
-- for every row, each setting its search_path and taking the row's JSON
-- apart, took most of a large import's time.
CREATE FUNCTION varnok_audit_added() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    key_sql text;
    values_sql text;
BEGIN
    SELECT string_agg(format('coalesce(to_json(a.%I) #>> ''{}'', '''')', k.name), ' || '' / '' || ' ORDER BY k.n)
    INTO key_sql
    FROM unnest(TG_ARGV) WITH ORDINALITY AS k(name, n);
    SELECT string_agg(format('%L || coalesce(CAST(to_json(a.%I) AS text), ''null'')',
                             CAST(to_json(c.attname) AS text) || ':', c.attname), ' || '','' || ' ORDER BY c.attnum)
    INTO values_sql
    FROM pg_attribute AS c
    WHERE c.attrelid = TG_RELID AND c.attnum > 0 AND NOT c.attisdropped AND c.attname <> '密码';
    EXECUTE format('INSERT INTO public.audit (时间, 用户名, 操作, 表, 键, 原值, 新值) '
                   'SELECT $1, session_user, ''添加'', $2, %s, '''', ''{'' || %s || ''}'' FROM added AS a',
                   key_sql, values_sql)
    USING public.varnok_audit_time(), TG_TABLE_NAME;
    RETURN NULL;
END
$$;

-- A row changed or deleted.
CREATE FUNCTION varnok_audit_row() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    was json := row_to_json(OLD);
    is_now json := CASE WHEN TG_OP = 'UPDATE' THEN row_to_json(NEW) END;
BEGIN
    INSERT INTO public.audit (时间, 用户名, 操作, 表, 键, 原值, 新值)
    VALUES (public.varnok_audit_time(), session_user, CASE TG_OP WHEN 'UPDATE' THEN '修改' ELSE '删除' END,
            TG_TABLE_NAME, public.varnok_audit_key(coalesce(is_now, was), TG_ARGV),
            public.varnok_audit_values(was, NULL), public.varnok_audit_values(is_now, was));
    RETURN NULL;
END
$$;

CREATE TRIGGER users_audit_added AFTER INSERT ON users REFERENCING NEW TABLE AS added
FOR EACH STATEMENT EXECUTE FUNCTION varnok_audit_added('用户名');
CREATE TRIGGER users_audit_changed AFTER UPDATE OR DELETE ON users
FOR EACH ROW EXECUTE FUNCTION varnok_audit_row('用户名');
CREATE TRIGGER stud_audit_added AFTER INSERT ON stud REFERENCING NEW TABLE AS added
FOR EACH STATEMENT EXECUTE FUNCTION varnok_audit_added('学号');
CREATE TRIGGER stud_audit_changed AFTER UPDATE OR DELETE ON stud
FOR EACH ROW EXECUTE FUNCTION varnok_audit_row('学号');
CREATE TRIGGER course_audit_added AFTER INSERT ON course REFERENCING NEW TABLE AS added
FOR EACH STATEMENT EXECUTE FUNCTION varnok_audit_added('课程编号');
CREATE TRIGGER course_audit_changed AFTER UPDATE OR DELETE ON course
FOR EACH ROW EXECUTE FUNCTION varnok_audit_row('课程编号');
CREATE TRIGGER score_audit_added AFTER INSERT ON score REFERENCING NEW TABLE AS added
FOR EACH STATEMENT EXECUTE FUNCTION varnok_audit_added('学号', '课程编号');
CREATE TRIGGER score_audit_changed AFTER UPDATE OR DELETE ON score
FOR EACH ROW EXECUTE FUNCTION varnok_audit_row('学号', '课程编号');

-- A login this database's functions may touch: one that can log in and
-- nothing more (no superuser, no role or database maker), so that an
-- administrator of one school can never reach a server administrator.
CREATE FUNCTION varnok_is_plain_login(person text) RETURNS boolean STABLE LANGUAGE sql
SET search_path = pg_catalog AS $$
    SELECT EXISTS (SELECT 1 FROM pg_roles
                   WHERE rolname = person AND rolcanlogin AND NOT rolsuper AND NOT rolcreaterole
                         AND NOT rolcreatedb AND NOT rolreplication AND NOT rolbypassrls)
$$;

-- One of this database's accounts: a plain login in one of its two groups.
CREATE FUNCTION varnok_is_account(person text) RETURNS boolean STABLE LANGUAGE sql
SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT public.varnok_is_plain_login(person)
           AND (pg_has_role(person, {admin_name}, 'MEMBER') OR pg_has_role(person, {staff_name}, 'MEMBER'))
$$;

-- The 角色 of a users row and its login's group change together, in the
-- transaction that changes the row: 管理员 in {admin}, any other in {staff},
-- a deleted row in neither (its login can no longer connect).
CREATE FUNCTION varnok_users_group() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') AND public.varnok_is_plain_login(OLD.用户名) THEN
        EXECUTE format('REVOKE %I, %I FROM %I', {admin_name}, {staff_name}, OLD.用户名);
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') AND public.varnok_is_plain_login(NEW.用户名) THEN
        EXECUTE format('GRANT %I TO %I',
                       CASE WHEN NEW.角色 = '管理员' THEN {admin_name} ELSE {staff_name} END, NEW.用户名);
    END IF;
    RETURN NULL;
END
$$;

CREATE TRIGGER users_group AFTER INSERT OR UPDATE OR DELETE ON users
FOR EACH ROW EXECUTE FUNCTION varnok_users_group();

-- What a password given to the functions below must be: a SCRAM verifier
-- made on the desk, never the password itself, which would reach the log.
CREATE FUNCTION varnok_require_verifier(verifier text) RETURNS void LANGUAGE plpgsql
SET search_path = pg_catalog AS $$
BEGIN
    IF verifier IS NULL OR verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
        RAISE EXCEPTION '密码必须以 SCRAM 校验值给出' USING ERRCODE = '22023';
    END IF;
END
$$;

CREATE FUNCTION varnok_require_administrator() RETURNS void LANGUAGE plpgsql
SET search_path = pg_catalog AS $$
BEGIN
    IF NOT pg_has_role(session_user, {admin_name}, 'MEMBER') THEN
        RAISE EXCEPTION '只有管理员可以添加用户或修改他人的密码' USING ERRCODE = '42501';
    END IF;
END
$$;

-- A password change as the audit trail shows it: the account's row before,
-- and after it the hash named as changed, never shown.
CREATE FUNCTION varnok_audit_password(person text) RETURNS void LANGUAGE plpgsql
SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    stored json := (SELECT row_to_json(u) FROM public.users AS u WHERE u.用户名 = person);
    shown text := public.varnok_audit_values(stored, NULL);
BEGIN
    INSERT INTO public.audit (时间, 用户名, 操作, 表, 键, 原值, 新值)
    VALUES (public.varnok_audit_time(), session_user, '修改', 'users', person, shown,
            left(shown, -1) || ',"密码":"（已更改）"}');
END
$$;

-- 添加用户: the login and its users row, in one transaction. Only a new name
-- is taken: an existing login, this school's or anyone's, is never changed.
CREATE FUNCTION varnok_add_user(person text, verifier text, role text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    PERFORM public.varnok_require_administrator();
    PERFORM public.varnok_require_verifier(verifier);
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = person) THEN
        RAISE EXCEPTION '数据库服务器上已经有名为 % 的账号', person USING ERRCODE = '42710';
    END IF;
    EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', person, verifier);
    INSERT INTO public.users (用户名, 密码, 角色) VALUES (person, '', role);
END
$$;

-- 修改密码 of the account that is logged in.
CREATE FUNCTION varnok_set_own_password(verifier text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    PERFORM public.varnok_require_verifier(verifier);
    IF NOT public.varnok_is_account(session_user) THEN
        RAISE EXCEPTION '% 不是这个数据库的账号', session_user USING ERRCODE = '42501';
    END IF;
    EXECUTE format('ALTER ROLE %I PASSWORD %L', session_user, verifier);
    PERFORM public.varnok_audit_password(session_user);
END
$$;

-- 修改密码 of another account, by an administrator: only this database's
-- accounts.
CREATE FUNCTION varnok_set_password(person text, verifier text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    PERFORM public.varnok_require_administrator();
    PERFORM public.varnok_require_verifier(verifier);
    IF NOT public.varnok_is_account(person) OR NOT EXISTS (SELECT 1 FROM public.users WHERE 用户名 = person) THEN
        RAISE EXCEPTION '% 不是这个数据库的账号', person USING ERRCODE = '42501';
    END IF;
    EXECUTE format('ALTER ROLE %I PASSWORD %L', person, verifier);
    PERFORM public.varnok_audit_password(person);
END
$$;

REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC;
GRANT EXECUTE ON FUNCTION varnok_two_decimals(double precision) TO {admin}, {staff};
GRANT EXECUTE ON FUNCTION varnok_set_own_password(text) TO {admin}, {staff};
GRANT EXECUTE ON FUNCTION varnok_add_user(text, text, text), varnok_set_password(text, text) TO {admin};
