/* Reads a stock list: a shelf code in columns 0 to 2, then comma-separated fields (item,
 * description in double quotes, quantity, unit price). Bad or missing numbers are
 * reported and read as 0. */
#include <fldstream.h>
#include <stdio.h>

static void on_error(FLDSTREAM *s) {
    if (!fld_is_valid(s)) { /* a global error: the code is in errno */
        perror("feldo");
        return;
    }
    int16_t code = fld_error(s);
    if (code == FLD_EDATA || code == FLD_EMISSING || code == FLD_ERANGE) {
        fprintf(stderr, "%s:%lu: field %d: %s, using 0\n", s->name, (unsigned long)s->recno,
                s->fldno, code == FLD_EMISSING ? "missing" : "bad value");
        fld_replace_field(s, "0"); /* the getter converts "0" instead */
    }
    /* any other code stays pending: the getter returns its default and reading stops */
}

/* Getters return text in the stream's field buffer, overwritten by the next field. */
static void keep(char *copy, size_t size, const char *text) {
    snprintf(copy, size, "%s", text != NULL ? text : "");
}

int main(int argc, char **argv) {
    fld_set_error_handler(on_error);
    const char *name = argc > 1 ? argv[1] : "stock.txt";
    FLDSTREAM *s = fld_open(name, "r");
    if (s == NULL) {
        perror(name);
        return 1;
    }
    fld_set_separator(s, ',');
    fld_set_quote(s, '"');

    while (fld_read_record(s) != NULL) {
        char shelf[4], item[16], description[32];
        keep(shelf, sizeof shelf, fld_col_string(s, 0, 2));
        keep(item, sizeof item, fld_get_string(s)); /* delimited fields from column 3 on */
        keep(description, sizeof description, fld_get_string(s));
        int16_t quantity = fld_get_int(s, 10);
        double price = fld_get_double(s);
        printf("%s %-8s %-10s %4d x %5.2f = %7.2f\n", shelf, item, description, quantity, price,
               quantity * price);
    }
    int failed = fld_error(s) != 0; /* an error left pending ended the loop */
    fld_close(s);
    return failed;
}
