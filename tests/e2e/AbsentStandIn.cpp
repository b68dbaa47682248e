// The library the second stand-in module needs: built, but never where the loader looks.
int vantrel_absent_standin_value()
{
    return 0;
}
